/*
 * Splits a mesh into connected components, whose triangles are joined across shared edges, and
 * removes either the small components or all but the largest. label numbers the triangles by list
 * position and builds a table of edge neighbours by those numbers. It then floods each unlabelled
 * triangle's component breadth-first and writes the labels into the triangles' flags. removeSmall
 * and keepLargest read those flags in one more walk of the list, then drop the vertices left
 * unused. Whatever the flags held before is overwritten.
 */
#include "mesh/MCSmallAreasReduction.h"

#include "mesh/MCPoll.h"

#include <omp.h>

#include <climits>
#include <cstddef>
#include <vector>

namespace mshk
{
bool MCSmallAreasReduction::label(MCTriS& mesh, int& best, std::map<int, int>& counts, MCPoll& poll)
{
    counts.clear();
    best = 0;
    int bestCount = 0;
    // The triangles across the edges of every triangle are found first, on all
    // threads, as list positions (held in the flags meanwhile); the walk follows those.
    std::vector<MCTri*> tris;
    mesh.toVector(tris);
    const auto n = std::ptrdiff_t(tris.size());
#pragma omp parallel for schedule(static) if (n >= 4096)
    // Every position must be written before the next loop reads other->flags; the implicit barrier
    // at the end of this parallel for ensures that.
    for (std::ptrdiff_t i = 0; i < n; ++i) tris[std::size_t(i)]->flags = int(i);
    std::vector<int> across(tris.size() * 3);
#pragma omp parallel for schedule(dynamic, 1024) if (n >= 4096)
    for (std::ptrdiff_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
        {
            const MCTri* other = tris[std::size_t(i)]->neighbour(k);
            // -1 marks an edge with no triangle across.
            across[std::size_t(3 * i + k)] = other ? other->flags : -1;
        }

    std::vector<int> labels(tris.size(), 0);
    auto keepLabels = [&]()
    {
        for (std::size_t i = 0; i < tris.size(); ++i) tris[i]->flags = labels[i];
    };
    std::vector<int> queue;
    queue.reserve(tris.size());
    int next = 1;
    for (std::size_t seed = 0; seed < tris.size(); ++seed)
    {
        if (labels[seed] >= 1) continue;
        const int label = next++;
        // Counts only the triangles reached from the seed, not the seed itself: a component of 5
        // triangles gets 4, and a lone triangle gets 0.
        int count = 0;
        labels[seed] = label;
        queue.assign(1, int(seed));
        for (std::size_t head = 0; head < queue.size(); ++head)
        {
            if (!poll.step())
            {
                // On a cancel, triangles not yet reached get label 0.
                keepLabels();
                return false;
            }
            for (int k = 0; k < 3; ++k)
            {
                const int other = across[3 * std::size_t(queue[head]) + std::size_t(k)];
                if (other >= 0 && labels[std::size_t(other)] < 1)
                {
                    labels[std::size_t(other)] = label;
                    ++count;
                    queue.push_back(other);
                }
            }
        }
        counts[label] = count;
        // The strict comparison keeps the first of equal counts, and a lone triangle (count 0)
        // never becomes best.
        if (count > bestCount)
        {
            bestCount = count;
            best = label;
        }
    }
    keepLabels();
    return true;
}

bool MCSmallAreasReduction::removeSmall(MCTriS& mesh, int limit)
{
    // The bar follows the labelling and the removal pass, a step per triangle each.
    setMax(2 * mesh.getCount() / MCPoll::PERIOD + 1);
    setCounter(0);
    MCPoll poll(*this);
    int best;
    std::map<int, int> counts;
    if (!label(mesh, best, counts, poll)) return false;
    // Labels run from 1 without gaps.
    std::vector<char> small(counts.size() + 1, 0);
    // With limit 5, a 5-triangle component (count 4) is removed and a 6-triangle one is kept.
    for (const auto& [label, count] : counts) small[std::size_t(label)] = count < limit;
    for (MCTri* t = mesh.getFirst(); t;)
    {
        MCTri* next = t->getNext();
        if (small[std::size_t(t->flags)]) mesh.removeTri(t);
        t = next;
        if (!poll.step())
        {
            mesh.getVerticeS()->removeUnused();
            return false;
        }
    }
    mesh.getVerticeS()->removeUnused();
    return true;
}

bool MCSmallAreasReduction::keepLargest(MCTriS& mesh)
{
    // Not cancellable: the callback is not asked.
    MCPoll poll(*this, false, INT_MAX);
    int best;
    std::map<int, int> counts;
    label(mesh, best, counts, poll);
    // best is 0 only for an empty mesh or one of lone triangles; then all triangles are kept.
    if (best != 0)
    {
        for (MCTri* t = mesh.getFirst(); t;)
        {
            MCTri* next = t->getNext();
            if (t->flags != best) mesh.removeTri(t);
            t = next;
        }
    }
    mesh.getVerticeS()->removeUnused();
    return true;
}

}  // namespace mshk
