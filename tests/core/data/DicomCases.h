#pragma once

// Test data written by pydicom (tools/make_dicom_cases.py and tools/make_head_series.py)
// into a temporary folder, once per test process.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace dicomtest
{
inline std::string pythonPath()
{
    const char* p = std::getenv("OSTRADA_PYTHON");
    return p && *p ? p : "/usr/bin/python3";
}

inline std::string toolPath(const std::string& name)
{
    const char* src = std::getenv("OSTRADA_SOURCE_DIR");
    const std::filesystem::path root =
        src && *src ? std::filesystem::path(src)
                    : std::filesystem::path(__FILE__).parent_path() / "../../..";
    return (root / "tools" / name).string();
}

//! A temporary folder removed at process exit.
class CTempDir
{
public:
    CTempDir()
    {
        std::string templ =
            (std::filesystem::temp_directory_path() / "ostrada-dicom-XXXXXX").string();
        if (::mkdtemp(templ.data())) m_path = templ;
    }
    ~CTempDir()
    {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline bool runTool(const std::string& args)
{
    const std::string cmd = "'" + pythonPath() + "' " + args + " > /dev/null";
    return std::system(cmd.c_str()) == 0;
}

//! Folder of the synthetic cases, made on first use; empty when generation failed.
inline const std::string& casesDir()
{
    static CTempDir dir;
    static const std::string path = []
    {
        const std::string out = dir.path() + "/cases";
        return runTool("'" + toolPath("make_dicom_cases.py") + "' '" + out + "'") ? out
                                                                                  : std::string();
    }();
    return path;
}

inline std::string casePath(const std::string& relative)
{
    EXPECT_FALSE(casesDir().empty()) << "tools/make_dicom_cases.py failed";
    return casesDir() + "/" + relative;
}

}  // namespace dicomtest
