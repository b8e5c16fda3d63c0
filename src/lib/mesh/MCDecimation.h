#pragma once

#include "mesh/MCTriS.h"
#include "module/Progress.h"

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

    //! Cost of moving the ends of (a, b) to t, which is the position of a or of b.
    double moveCost(MCVertex* a, MCVertex* b, const MCVector3D& t, bool tIsA, bool tIsB);
    //! Fresh cost and collapse choice of the edge (state 100: blocked).
    void edgeCost(MCEdge* e);
    //! Collapses the edge; false when it removed a closed tetrahedron instead.
    bool collapse(MCTriS& mesh, MCEdge* e);

    static constexpr int BLOCKED = 100;

    //! Rings of one cost evaluation.
    struct SScratch
    {
        std::vector<MCTri*> aTris, bTris, edgeTris;
        std::vector<MCVertex*> marked;
    };
    //! A cost without its random terms, which are drawn in edge order afterwards.
    struct SCostParts
    {
        bool blocked = false;
        double c0 = 0, c1 = 0;
        bool random0 = false, random1 = false;
    };

private:
    // decimate() works on a compact copy of the mesh (entities numbered in
    // list order in contiguous arrays, rings in the order of the linked ones,
    // the same operations in the same order) and writes the result back at
    // the end: the front edge jumps around the mesh, and pointer-linked
    // entities spread over the heap missed the cache at every step.
    class CRun;

    double randomTerm() { return 100.0 * m_random.next() / 32768.0; }
    static void costParts(MCEdge* e, SScratch& s, SCostParts& parts);
    void applyCost(MCEdge* e, const SCostParts& parts);

    MCRandom m_random;
    SScratch m_scratch;
    std::vector<MCEdge*> m_aEdges;
    std::vector<MCTri*> m_spareTris;
    std::vector<MCVertex*> m_spareVertices;
};

}  // namespace mshk
