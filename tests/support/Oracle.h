#pragma once

// Runs the independent scripts that tests compare the program's bytes with.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ostrada::test
{
//! The source tree: OSTRADA_SOURCE_DIR when set (ctest sets it), else the tree the
//! test was built from.
inline std::string sourceDir()
{
    if (const char* dir = std::getenv("OSTRADA_SOURCE_DIR"); dir && *dir) return dir;
    return OSTRADA_TEST_SOURCE_DIR;
}

//! Debian's interpreter, the one that imports numpy, pydicom and vtk.
inline std::string python()
{
    if (const char* p = std::getenv("OSTRADA_PYTHON"); p && *p) return p;
    return "/usr/bin/python3";
}

//! Standard output of a shell command; empty when it cannot be started.
inline std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

//! Standard output of the script at path (relative to the source tree) run with the
//! arguments, which the caller quotes where needed.
inline std::string runScript(const std::string& script, const std::string& arguments = "")
{
    return run("'" + python() + "' '" + sourceDir() + "/" + script + "' " + arguments);
}

//! Bytes of a text of hexadecimal pairs.
inline std::vector<std::uint8_t> hexBytes(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace ostrada::test
