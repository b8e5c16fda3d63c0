#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ostrada::test
{
using tBytes = std::vector<std::uint8_t>;

//! The whole file; empty when it cannot be read.
inline tBytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return tBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

//! The whole file as text; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

//! Replaces the file with the bytes.
inline void writeBytes(const std::filesystem::path& path, const tBytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

//! The 32-bit integer at offset, in the machine's order.
inline std::int32_t int32At(const tBytes& bytes, std::size_t offset)
{
    std::int32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

//! Where a test's picture of a bare file name goes: into $OSTRADA_SCREENSHOT_DIR when a
//! developer set it, otherwise into the build tree's folder for test pictures (made on
//! first use), never into the source tree or the current folder. A path that names its
//! folder stays as it is.
inline std::filesystem::path picturePath(const std::filesystem::path& name)
{
    if (name.has_parent_path()) return name;
    const char* chosen = std::getenv("OSTRADA_SCREENSHOT_DIR");
    const std::filesystem::path dir = chosen && *chosen ? chosen : OSTRADA_TEST_PICTURE_DIR;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir / name;
}

}  // namespace ostrada::test
