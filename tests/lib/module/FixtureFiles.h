/*
 * Helpers shared by the module tests: they find and load the oracle's fixture files as byte
 * vectors, build byte vectors from int lists, and provide a temporary file path that is removed on
 * destruction.
 */
#pragma once

#include "support/Oracle.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace tvk::mod::test
{
using tBytes = std::vector<std::uint8_t>;

//! Folder of the oracle's expected bytes (tests/lib/module/fixtures).
inline std::filesystem::path fixtureDir()
{
    return std::filesystem::path(ostrada::test::sourceDir()) / "tests" / "lib" / "module" /
           "fixtures";
}

// Reads the whole file in binary; a file that cannot be opened gives an empty vector.
inline tBytes readFixture(const std::string& name)
{
    std::ifstream in(fixtureDir() / name, std::ios::binary);
    return tBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each value is cut to its low 8 bits, so -1 becomes 0xFF.
inline tBytes bytesOf(std::initializer_list<int> values)
{
    tBytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

//! A unique path in the temporary folder, removed by the destructor.
class CTempFile
{
public:
    // The name joins the stem, this object's address and the process id, so objects alive at once
    // in one process, or in different processes, get different paths; nothing is created until
    // setBytes writes the file.
    explicit CTempFile(const std::string& stem)
        : m_path(std::filesystem::temp_directory_path() /
                 (stem + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
                  std::to_string(::getpid())))
    {
    }
    ~CTempFile()
    {
        std::error_code ec;
        // The error_code overload keeps removal from throwing, for example when the file was never
        // written.
        std::filesystem::remove(m_path, ec);
    }
    std::string str() const { return m_path.string(); }
    tBytes bytes() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return tBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void setBytes(const tBytes& data) const
    {
        // Opening truncates, so any earlier content is replaced.
        std::ofstream out(m_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    }

private:
    std::filesystem::path m_path;
};

}  // namespace tvk::mod::test
