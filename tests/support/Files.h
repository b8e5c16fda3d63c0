#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

//! Replaces the file with the bytes.
inline void writeBytes(const std::filesystem::path& path, const tBytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ostrada::test
