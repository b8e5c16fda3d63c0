#pragma once

#include <osg/NodeVisitor>
#include <osg/Switch>

namespace osg
{
//! A switch that shows or hides all its children at once: the scenes put their
//! slices and marker nodes under one. A hidden node is neither drawn nor picked;
//! visitors that ask for all children still reach them.
class COnOffNode : public osg::Switch
{
public:
    explicit COnOffNode(bool on = true) : m_on(on) {}

    void setOn(bool on)
    {
        if (m_on == on) return;
        m_on = on;
        dirtyBound();
    }
    bool isOn() const { return m_on; }

    void traverse(osg::NodeVisitor& nv) override
    {
        if (m_on || nv.getTraversalMode() == osg::NodeVisitor::TRAVERSE_ALL_CHILDREN)
            osg::Group::traverse(nv);
    }

protected:
    ~COnOffNode() override = default;

private:
    bool m_on;
};

}  // namespace osg
