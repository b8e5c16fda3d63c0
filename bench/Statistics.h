// The statistics every benchmark table prints of its timed runs.
#pragma once

#include <algorithm>
#include <vector>

namespace bench
{
//! The middle run, or the mean of the two middle ones; -1 without runs.
inline double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

//! The fastest run; -1 without runs.
inline double minimum(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}
}  // namespace bench
