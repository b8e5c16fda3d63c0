#pragma once

#include "mesh/MCTriS.h"
#include "base/Progress.h"

namespace mshk
{
//! Smoothing without shrinking: alternating umbrella passes with factors
//! lambda > 0 and mu = 1 / (kpb - 1 / lambda) < 0.
class MCSmoothing : public tvk::mod::CProgress
{
public:
    MCSmoothing() = default;
    ~MCSmoothing() override = default;
    MCSmoothing(const MCSmoothing&) = delete;
    MCSmoothing& operator=(const MCSmoothing&) = delete;

    //! n iterations of a lambda and a mu pass; false when the callback cancels
    //! (the passes done so far stay).
    bool smooth(MCTriS& mesh, int n, double lambda, double kpb);

    //! The inflating factor for lambda and the pass-band value kpb.
    static double mu(double lambda, double kpb) { return 1.0 / (kpb - 1.0 / lambda); }
};

}  // namespace mshk
