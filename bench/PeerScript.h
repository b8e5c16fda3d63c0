#pragma once

// Where the peers' scripts stand: the build gives the source folder of the
// benchmarks, since a compiler cache may make this file's own path relative.

#include <string>

namespace bench
{
//! bench/peers/<name> of the source tree.
inline std::string peerScript(const std::string& name)
{
    return std::string(OSTRADA_BENCH_DIR) + "/peers/" + name;
}
}  // namespace bench
