#pragma once

// Test data written by pydicom (tools/make_dicom_cases.py and tools/make_head_series.py)
// into a temporary folder, once per test process.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/Oracle.h"

namespace dicomtest
{
inline std::string toolPath(const std::string& name)
{
    return ostrada::test::sourceDir() + "/tools/" + name;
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
    const std::string cmd = "'" + ostrada::test::python() + "' " + args + " > /dev/null";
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
