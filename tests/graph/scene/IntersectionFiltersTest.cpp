/*
 * Table-driven tests of CIntersectionFilters. Each case builds a node-list desired filter, which
 * may hold the slice geode, and may add a desired filter for any Geode and a node-list obstacle
 * for the blocker group. It then switches the two kinds of filtering on or off, filters a set of
 * hits, and compares the kept ratios and the return value. The cases show that hits are kept
 * nearest first and stop at the first obstacle, and that a hit two desired filters accept appears
 * twice. Two further tests cover filtering without clearing the output, and show that a listed
 * node is held by the filter.
 */
#include "graph/scene/IntersectionFilters.h"

#include <osg/Geode>
#include <osg/Group>
#include <osg/observer_ptr>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using THit = osg::CIntersectionFilters::THit;

//! Scene nodes a pick ray passes: a slice geode, a group in front of it, another geode.
struct SNodes
{
    osg::ref_ptr<osg::Geode> slice = new osg::Geode;
    osg::ref_ptr<osg::Group> blocker = new osg::Group;
    osg::ref_ptr<osg::Geode> other = new osg::Geode;
};

// Builds a hit whose node path holds only the given node; the ratio places it along the ray,
// smaller being nearer, as the obstacle cases show.
THit hit(double ratio, osg::Node* node)
{
    THit h;
    h.ratio = ratio;
    h.nodePath.push_back(node);
    return h;
}

struct SCase
{
    const char* name;
    //! Each hit: ratio and node ('s' slice, 'b' blocker, 'o' other).
    std::vector<std::pair<double, char>> hits;
    // sliceDesired puts the slice in the node-list filter, geodesDesired adds a filter for any
    // Geode, and blockerObstacle makes the blocker an obstacle; desiredOn and obstaclesOn switch
    // the two kinds of filtering.
    bool sliceDesired, geodesDesired, blockerObstacle;
    bool desiredOn, obstaclesOn;
    //! Kept hits as their ratios, nearest first.
    std::vector<double> kept;
};
}  // namespace

TEST(IntersectionFilters, KeepDesiredHitsUpToTheFirstObstacle)
{
    // Trace of the fourth case: the list filter accepts the slice at 0.2 and the Geode filter
    // accepts both geodes, so the result is 0.2, 0.2 and 0.4. In the fifth case, with desired
    // filtering off, the hits at 0.1 and 0.2 pass and the blocker at 0.3 stops the rest.
    const SCase cases[] = {
        {"the listed node's hits, nearest first",
         {{0.1, 'o'}, {0.2, 's'}, {0.3, 's'}},
         true,
         false,
         false,
         true,
         true,
         {0.2, 0.3}},
        {"an obstacle in front hides everything",
         {{0.1, 'b'}, {0.2, 's'}},
         true,
         false,
         true,
         true,
         true,
         {}},
        {"an obstacle behind keeps what is in front",
         {{0.1, 's'}, {0.2, 'b'}, {0.3, 's'}},
         true,
         false,
         true,
         true,
         true,
         {0.1}},
        {"a hit two filters accept is kept twice",
         {{0.2, 's'}, {0.4, 'o'}},
         true,
         true,
         false,
         true,
         true,
         {0.2, 0.2, 0.4}},
        {"desired filtering off keeps every hit before the obstacle",
         {{0.1, 'o'}, {0.2, 's'}, {0.3, 'b'}, {0.4, 's'}},
         true,
         false,
         true,
         false,
         true,
         {0.1, 0.2}},
        {"obstacles off", {{0.1, 'b'}, {0.2, 's'}}, true, false, true, true, false, {0.2}},
        {"an empty node list accepts nothing", {{0.1, 's'}}, false, false, false, true, true, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SNodes nodes;
        osg::CIntersectionFilters filters;
        // The node-list filter is added even when empty, so the last case can show that a list
        // with no nodes accepts nothing.
        auto listed = std::make_unique<osg::CNodeListIntersectionDesired<THit>>();
        if (c.sliceDesired) listed->addNode(nodes.slice.get());
        filters.addDesired(std::move(listed));
        if (c.geodesDesired)
            filters.addDesired(
                std::make_unique<osg::CNodeTypeIntersectionDesired<THit, osg::Geode>>());
        if (c.blockerObstacle)
        {
            auto obstacle = std::make_unique<osg::CNodeListIntersectionObstacle<THit>>();
            obstacle->addNode(nodes.blocker.get());
            filters.addObstacle(std::move(obstacle));
        }
        filters.enableDesired(c.desiredOn);
        filters.enableObstacles(c.obstaclesOn);

        osg::CIntersectionFilters::THits hits;
        // Any letter other than 's' or 'b' maps to the other geode.
        for (const auto& [ratio, which] : c.hits)
            hits.insert(hit(ratio, which == 's'   ? static_cast<osg::Node*>(nodes.slice.get())
                                   : which == 'b' ? static_cast<osg::Node*>(nodes.blocker.get())
                                                  : static_cast<osg::Node*>(nodes.other.get())));
        // The output starts with a stray hit at 9.0; since no expected list contains 9.0, passing
        // true must empty the output first.
        std::vector<THit> out = {hit(9.0, nodes.other.get())};
        // filter answers whether anything was kept, so an empty kept list expects false.
        EXPECT_EQ(!c.kept.empty(), filters.filter(hits, out, true));
        std::vector<double> ratios;
        for (const THit& h : out) ratios.push_back(h.ratio);
        EXPECT_EQ(c.kept, ratios);
    }
}

TEST(IntersectionFilters, WithoutClearingTheOutputGrowsAndAnswersForAll)
{
    SNodes nodes;
    osg::CIntersectionFilters filters;
    auto listed = std::make_unique<osg::CNodeListIntersectionDesired<THit>>();
    listed->addNode(nodes.slice.get());
    filters.addDesired(std::move(listed));
    osg::CIntersectionFilters::THits hits;
    hits.insert(hit(0.5, nodes.other.get()));
    std::vector<THit> out = {hit(0.1, nodes.slice.get())};
    // The other geode is not listed, so nothing is added; the answer is still true because the
    // kept output already holds a hit.
    EXPECT_TRUE(filters.filter(hits, out, false));
    EXPECT_EQ(1u, out.size());
}

TEST(IntersectionFilters, ListedNodesAreKeptAlive)
{
    osg::CNodeListIntersectionDesired<THit> listed;
    osg::ref_ptr<osg::Geode> node = new osg::Geode;
    osg::observer_ptr<osg::Geode> watch(node.get());
    listed.addNode(node.get());
    // Dropping the test's own reference leaves only what addNode took, so the observer stays valid
    // only if the filter holds a reference.
    node = nullptr;
    EXPECT_TRUE(watch.valid());
}
