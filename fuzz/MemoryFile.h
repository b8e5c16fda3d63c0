#pragma once

// The readers under test take paths: each input is handed over as an anonymous
// in-memory file, reached through /proc/self/fd, so that nothing is left behind
// when the fuzzer stops or crashes.

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzz
{
//! Replaces the content of the process's input file by the bytes; its path, or
//! an empty text when the file cannot be written.
inline std::string inputFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("ostrada-fuzz-input", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return std::string();
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return std::string();
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}
}  // namespace fuzz
