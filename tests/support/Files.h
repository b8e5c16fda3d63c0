#pragma once

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace ostrada::test
{
using tBytes = std::vector<std::uint8_t>;

//! The whole file in one read, empty when it cannot be read: byte by byte, a workspace of
//! megabytes takes seconds in the sanitizer build.
template <class T>
T readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return T();
    T out(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

//! The whole file; empty when it cannot be read.
inline tBytes readBytes(const std::filesystem::path& path) { return readWhole<tBytes>(path); }

//! The whole file as text; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path)
{
    return readWhole<std::string>(path);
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

//! While it lives, a file this process writes cannot grow past bytes: the write that
//! would fails with "File too large" (EFBIG), as a full disk fails one with "No space left
//! on device", and unlike a denied permission it holds for root too. The signal the
//! kernel sends with it is ignored meanwhile.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = std::min(bytes, m_old.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_signal)(int) = SIG_DFL;
};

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
