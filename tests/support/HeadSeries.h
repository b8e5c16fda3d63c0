#pragma once

#include <cstdlib>
#include <string>

namespace testdata
{
//! The head CT series that tools/make_head_series.py makes: the folder named by
//! OSTRADA_HEAD_DIR (the test script makes it there on a fresh machine), else the
//! developers' usual place.
inline std::string headSeriesFolder()
{
    const char* dir = std::getenv("OSTRADA_HEAD_DIR");
    return dir && *dir ? std::string(dir) : std::string("/work/data/head");
}
}  // namespace testdata
