#pragma once

#include <osg/NodeVisitor>
#include <osg/Switch>

namespace osg
{
//! A switch whose children are traversed only while its on flag is set; the
//! scenes hang slices and models under it to show and hide them as a whole.
class COnOffNode : public osg::Switch
{
public:
    explicit COnOffNode(bool on = true) : m_on(on) {}

    void setOn(bool on) { m_on = on; }
    bool isOn() const { return m_on; }

    void traverse(osg::NodeVisitor& nv) override
    {
        if (m_on) osg::Switch::traverse(nv);
    }

private:
    bool m_on;
};

}  // namespace osg
