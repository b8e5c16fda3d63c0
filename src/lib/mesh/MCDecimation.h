#pragma once

#include "mesh/MCTriS.h"
#include "base/Progress.h"

#include <cstdint>
#include <vector>

namespace mshk
{
//! The random terms of the decimation: the sequence of the classic C library
//! generator that is never seeded (0..32767), kept private so that results
//! depend neither on the platform's rand() nor on other callers of it.
class MCRandom
{
public:
    int next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_state = 1;
};

//! Reduces the triangle count of a closed manifold mesh by edge collapses,
//! cheapest first; a collapse of edge (a, b) removes a and keeps b.
class MCDecimation : public tvk::mod::CProgress
{
public:
    MCDecimation() = default;
    ~MCDecimation() override = default;
    MCDecimation(const MCDecimation&) = delete;
    MCDecimation& operator=(const MCDecimation&) = delete;

    //! Collapses edges until fewer than target triangles remain, or until every
    //! remaining edge is blocked; false when the progress callback cancels.
    bool decimate(MCTriS& mesh, int target);

    //! Edge state of a collapse that would break the surface.
    static constexpr int BLOCKED = 100;

private:
    // decimate() works on a compact copy of the mesh (entities numbered in
    // list order in contiguous arrays, rings in the order of the linked ones)
    // and writes the result back at the end: the front edge jumps around the
    // mesh, and pointer-linked entities spread over the heap missed the cache
    // at every step.
    class CRun;

    //! A cost without its random terms, which are drawn in edge order afterwards.
    struct SCostParts
    {
        bool blocked = false;
        double c0 = 0, c1 = 0;
        bool random0 = false, random1 = false;
    };

    double randomTerm() { return 100.0 * m_random.next() / 32768.0; }

    MCRandom m_random;
};

}  // namespace mshk
