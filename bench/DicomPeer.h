#pragma once

// The peer of the DICOM import benchmarks: python3-pydicom reading and stacking the
// series (bench/peers/dicom_import.py), run once per call in its own process.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace bench
{
//! The peer script: under $OSTRADA_SOURCE_DIR when set, else beside the benchmark source.
inline std::string dicomPeerScript(const char* benchSource)
{
    const char* src = std::getenv("OSTRADA_SOURCE_DIR");
    if (src && *src) return std::string(src) + "/bench/peers/dicom_import.py";
    const std::string here = benchSource;
    return here.substr(0, here.rfind('/')) + "/peers/dicom_import.py";
}

//! Runs the peer once on folder and adds its "key value" lines to out; false when it could
//! not run or printed no time.
inline bool runDicomPeer(const std::string& script, const std::string& folder,
                         std::map<std::string, std::string>& out)
{
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + folder + "' 1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[256];
    while (std::fgets(line, sizeof line, p))
    {
        char key[64], value[128];
        if (std::sscanf(line, "%63s %127[^\n]", key, value) == 2) out[key] = value;
    }
    return pclose(p) == 0 && out.count("seconds");
}

}  // namespace bench
