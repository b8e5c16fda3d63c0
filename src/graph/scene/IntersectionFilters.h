#pragma once

#include <osg/ref_ptr>
#include <osgUtil/LineSegmentIntersector>

#include <memory>
#include <vector>

// Filters of pick results: which hits a picking handler keeps and which hits stop
// the walk (something in front that blocks the pick).

namespace osg
{
//! Keeps a hit.
template <class THit>
class CIntersectionDesired
{
public:
    virtual ~CIntersectionDesired() = default;
    virtual bool accept(const THit& hit) const = 0;
};

//! Stops the walk at a hit.
template <class THit>
class CIntersectionObstacle
{
public:
    virtual ~CIntersectionObstacle() = default;
    virtual bool accept(const THit& hit) const = 0;
};

//! True when a node of the hit's path is a T.
template <class T, class THit>
bool pathHoldsType(const THit& hit)
{
    for (const osg::Node* node : hit.nodePath)
        if (dynamic_cast<const T*>(node)) return true;
    return false;
}

//! True when a node of the hit's path is one of nodes.
template <class THit>
bool pathHoldsNode(const THit& hit, const std::vector<osg::ref_ptr<const osg::Node>>& nodes)
{
    for (const osg::Node* node : hit.nodePath)
        for (const auto& listed : nodes)
            if (node == listed.get()) return true;
    return false;
}

//! Accepts a hit when a node of its path is a T.
template <class THit, class T>
class CNodeTypeIntersectionDesired : public CIntersectionDesired<THit>
{
public:
    bool accept(const THit& hit) const override { return pathHoldsType<T>(hit); }
};

//! Stops the walk at a hit whose path holds a T.
template <class THit, class T>
class CNodeTypeIntersectionObstacle : public CIntersectionObstacle<THit>
{
public:
    bool accept(const THit& hit) const override { return pathHoldsType<T>(hit); }
};

//! A picking handler's filters: obstacles stop the walk, desired filters keep hits.
class CIntersectionFilters
{
public:
    using THit = osgUtil::LineSegmentIntersector::Intersection;
    using THits = osgUtil::LineSegmentIntersector::Intersections;
    using TDesired = CIntersectionDesired<THit>;
    using TObstacle = CIntersectionObstacle<THit>;

    void addObstacle(std::unique_ptr<TObstacle> filter)
    {
        m_obstacles.push_back(std::move(filter));
    }
    void addDesired(std::unique_ptr<TDesired> filter) { m_desired.push_back(std::move(filter)); }
    void enableObstacles(bool on) { m_obstaclesOn = on; }
    void enableDesired(bool on) { m_desiredOn = on; }

    //! Walks hits nearest first and stops at the first obstacle. A hit is kept once for
    //! every desired filter that accepts it (every hit once with desired filtering off),
    //! so the output stays ordered nearest first. True when output is not empty.
    bool filter(const THits& hits, std::vector<THit>& output, bool clearOutput) const
    {
        if (clearOutput) output.clear();
        for (const THit& hit : hits)
        {
            if (m_obstaclesOn && anyAccepts(m_obstacles, hit)) break;
            if (!m_desiredOn)
            {
                output.push_back(hit);
                continue;
            }
            for (const auto& f : m_desired)
                if (f->accept(hit)) output.push_back(hit);
        }
        return !output.empty();
    }

private:
    template <class F>
    static bool anyAccepts(const std::vector<std::unique_ptr<F>>& filters, const THit& hit)
    {
        for (const auto& f : filters)
            if (f->accept(hit)) return true;
        return false;
    }

    std::vector<std::unique_ptr<TObstacle>> m_obstacles;
    std::vector<std::unique_ptr<TDesired>> m_desired;
    bool m_obstaclesOn = true;
    bool m_desiredOn = true;
};

//! A filter of kind TFilter that takes a hit whose path holds one of the listed
//! nodes (each kept by a reference); an empty list takes nothing.
template <class THit, class TFilter>
class CNodeListFilter : public TFilter
{
public:
    void addNode(const osg::Node* node)
    {
        if (node) m_nodes.emplace_back(node);
    }
    bool accept(const THit& hit) const override { return pathHoldsNode(hit, m_nodes); }

private:
    std::vector<osg::ref_ptr<const osg::Node>> m_nodes;
};

//! Accepts a hit whose path holds one of the listed nodes.
template <class THit>
using CNodeListIntersectionDesired = CNodeListFilter<THit, CIntersectionDesired<THit>>;

//! Stops the walk at a hit whose path holds one of the listed nodes.
template <class THit>
using CNodeListIntersectionObstacle = CNodeListFilter<THit, CIntersectionObstacle<THit>>;

}  // namespace osg
