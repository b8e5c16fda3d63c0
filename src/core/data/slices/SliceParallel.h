#pragma once

#include <functional>

namespace data
{
//! Samples of a slice image below which its rows are sampled on one thread: fewer cost
//! more to hand out than to compute.
constexpr long long PARALLEL_SAMPLES = 1 << 14;

//! Runs body(begin, end) over [0, n) in chunks of grain indices, on the calling
//! thread and on whichever helper threads are free at the moment; returns once
//! every chunk ran. A helper that is not scheduled in time finds no work left,
//! so on a busy machine the caller never waits for a thread that has not begun.
//! An exception from body reaches the caller after the other chunks finished.
void parallelChunks(int n, int grain, const std::function<void(int, int)>& body);
//! The same on at most threads threads, the calling one included (0: as many
//! as there are helpers and the caller).
void parallelChunks(int n, int grain, const std::function<void(int, int)>& body, int threads);

}  // namespace data
