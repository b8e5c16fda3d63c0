#pragma once

// The peers of the DICOM import benchmarks: python3-pydicom or VTK reading and stacking
// the series (bench/peers/dicom_import.py), warmed once and repeated in their own process.

#include "PeerScript.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench
{
inline std::string dicomPeerScript() { return peerScript("dicom_import.py"); }

//! Runs the peer's reader (pydicom or vtk) on folder for the given number of timed runs;
//! adds its "key value" lines to out (prefixed by the reader) and its run times to runs.
//! False when it could not run or printed no time.
inline bool runDicomPeer(const std::string& script, const std::string& folder,
                         const std::string& reader, int count,
                         std::map<std::string, std::string>& out, std::vector<double>& runs)
{
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + folder + "' " + reader + " " +
                            std::to_string(count);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    const std::size_t before = runs.size();
    char line[4096];
    while (std::fgets(line, sizeof line, p))
    {
        char key[64], value[4000];
        if (std::sscanf(line, "%63s %3999[^\n]", key, value) != 2) continue;
        out[reader + " " + key] = value;
        if (std::strcmp(key, "run") == 0) runs.push_back(std::atof(value));
    }
    return pclose(p) == 0 && runs.size() > before;
}

}  // namespace bench
