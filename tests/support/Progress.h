#pragma once

// Progress callbacks for the calls that take one.

namespace ostrada::test
{
//! Never cancels.
inline bool keepGoing(int, int) { return true; }
//! Cancels at the first report.
inline bool cancelNow(int, int) { return false; }

}  // namespace ostrada::test
