#include "mesh/MCSmallAreasReduction.h"

#include "mesh/MCPoll.h"

#include <climits>
#include <deque>
#include <set>

namespace mshk
{
bool MCSmallAreasReduction::label(MCTriS& mesh, int& best, std::map<int, int>& counts,
                                  MCPoll& poll)
{
    counts.clear();
    best = 0;
    int bestCount = 0;
    for (MCTri* t = mesh.getFirst(); t; t = t->getNext()) t->flags = 0;
    std::deque<MCTri*> queue;
    int next = 1;
    for (MCTri* seed = mesh.getFirst(); seed; seed = seed->getNext())
    {
        if (seed->flags >= 1) continue;
        const int label = next++;
        int count = 0;
        seed->flags = label;
        queue.push_back(seed);
        while (!queue.empty())
        {
            MCTri* t = queue.front();
            queue.pop_front();
            if (!poll.step()) return false;
            for (int i = 0; i < 3; ++i)
            {
                MCTri* n = t->neighbour(i);
                if (n && n->flags < 1)
                {
                    n->flags = label;
                    ++count;
                    queue.push_back(n);
                }
            }
        }
        counts[label] = count;
        if (count > bestCount)
        {
            bestCount = count;
            best = label;
        }
    }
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
    std::set<int> small;
    for (const auto& [label, count] : counts)
        if (count < limit) small.insert(label);
    for (MCTri* t = mesh.getFirst(); t;)
    {
        MCTri* next = t->getNext();
        if (small.count(t->flags)) mesh.removeTri(t);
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
