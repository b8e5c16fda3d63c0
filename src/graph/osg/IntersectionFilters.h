#pragma once

#include <osgUtil/LineSegmentIntersector>

#include <memory>
#include <vector>

// Filters of pick results: which hits a picking handler keeps and which hits stop
// the walk (something in front that blocks the pick).

namespace osg
{
//! Decides about one hit.
template <class THit>
class CIntersectionDesired
{
public:
    virtual ~CIntersectionDesired() = default;
    virtual bool accepts(const THit& hit) const = 0;
};

//! Accepts a hit when a node of its path is a T.
template <class THit, class T>
class CNodeTypeIntersectionDesired : public CIntersectionDesired<THit>
{
public:
    bool accepts(const THit& hit) const override
    {
        for (const osg::Node* node : hit.nodePath)
            if (dynamic_cast<const T*>(node)) return true;
        return false;
    }
};

//! A picking handler's filters: obstacles stop the walk, desired filters keep hits.
class CIntersectionFilters
{
public:
    using THit = osgUtil::LineSegmentIntersector::Intersection;
    using THits = osgUtil::LineSegmentIntersector::Intersections;
    using TFilter = CIntersectionDesired<THit>;

    void addObstacle(std::unique_ptr<TFilter> filter) { m_obstacles.push_back(std::move(filter)); }
    void addDesired(std::unique_ptr<TFilter> filter) { m_desired.push_back(std::move(filter)); }
    void enableObstacles(bool on) { m_obstaclesOn = on; }
    void enableDesired(bool on) { m_desiredOn = on; }

    //! Walks hits nearest first, stops at the first obstacle, keeps the desired
    //! hits (all of them with desired filtering off); true when output is not empty.
    bool filter(const THits& hits, std::vector<THit>& output, bool clearOutput) const
    {
        if (clearOutput) output.clear();
        for (const THit& hit : hits)
        {
            if (m_obstaclesOn && anyAccepts(m_obstacles, hit)) break;
            if (!m_desiredOn || anyAccepts(m_desired, hit)) output.push_back(hit);
        }
        return !output.empty();
    }

private:
    static bool anyAccepts(const std::vector<std::unique_ptr<TFilter>>& filters, const THit& hit)
    {
        for (const auto& f : filters)
            if (f->accepts(hit)) return true;
        return false;
    }

    std::vector<std::unique_ptr<TFilter>> m_obstacles;
    std::vector<std::unique_ptr<TFilter>> m_desired;
    bool m_obstaclesOn = true;
    bool m_desiredOn = true;
};

}  // namespace osg

namespace osg
{
//! Stops the walk at a hit whose path holds a T.
template <class THit, class T>
class CNodeTypeIntersectionObstacle : public CNodeTypeIntersectionDesired<THit, T>
{
};

//! Accepts a hit whose path holds one of the listed nodes; an empty list accepts nothing.
template <class THit>
class CNodeListIntersectionDesired : public CIntersectionDesired<THit>
{
public:
    void addNode(const osg::Node* node)
    {
        if (node) m_nodes.push_back(node);
    }
    bool accepts(const THit& hit) const override
    {
        for (const osg::Node* node : hit.nodePath)
            for (const osg::Node* listed : m_nodes)
                if (node == listed) return true;
        return false;
    }

private:
    std::vector<const osg::Node*> m_nodes;
};

//! The same test used to stop the walk.
template <class THit>
class CNodeListIntersectionObstacle : public CNodeListIntersectionDesired<THit>
{
};

}  // namespace osg
