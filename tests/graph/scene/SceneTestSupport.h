#pragma once

#include "data/document/EntryTable.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "graph/scene/AppMode.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osgGA/GUIActionAdapter>
#include <osgGA/GUIEventAdapter>

namespace scene::test
{
inline const osg::Vec4 RED(1, 0, 0, 1);
inline const osg::Vec4 GREEN(0, 1, 0, 1);

//! Registers the program's storage entries once, as the examination does at start-up.
inline void registerStorageEntries()
{
    static const bool done = []
    {
        data::registerGeneralEntries(*data::CStorableFactory::getInstance());
        return true;
    }();
    (void)done;
}

//! Puts the application mode back to the trackball with no history.
inline void resetAppMode() { CAppMode::getInstance()->resetMode(); }

//! Counts what a handler asks of its viewer.
class CActionRecorder : public osgGA::GUIActionAdapter
{
public:
    void requestRedraw() override { ++redraws; }
    void requestContinuousUpdate(bool needed = true) override { continuous = needed; }
    void requestWarpPointer(float, float) override {}

    int redraws = 0;
    bool continuous = true;
};

//! Builds mouse events the way the viewer hands them to its handlers: pixels of a
//! width x height window with y growing upwards.
class CEventMaker
{
public:
    CEventMaker(int width, int height) : m_width(width), m_height(height) {}

    //! yFromTop counts from the top of the window, as the canvas receives it.
    osg::ref_ptr<osgGA::GUIEventAdapter> mouse(osgGA::GUIEventAdapter::EventType type, float x,
                                               float yFromTop, unsigned buttons,
                                               int button = 0) const
    {
        osg::ref_ptr<osgGA::GUIEventAdapter> ea = new osgGA::GUIEventAdapter;
        ea->setEventType(type);
        ea->setWindowRectangle(0, 0, m_width, m_height, false);
        ea->setInputRange(0.0f, 0.0f, static_cast<float>(m_width - 1),
                          static_cast<float>(m_height - 1));
        ea->setMouseYOrientation(osgGA::GUIEventAdapter::Y_INCREASING_UPWARDS);
        ea->setX(x);
        ea->setY(static_cast<float>(m_height - 1) - yFromTop);
        ea->setButtonMask(buttons);
        ea->setButton(button);
        return ea;
    }

    osg::ref_ptr<osgGA::GUIEventAdapter> scroll(osgGA::GUIEventAdapter::ScrollingMotion motion,
                                                float x, float yFromTop) const
    {
        osg::ref_ptr<osgGA::GUIEventAdapter> ea =
            mouse(osgGA::GUIEventAdapter::SCROLL, x, yFromTop, 0);
        ea->setScrollingMotion(motion);
        return ea;
    }

    osg::ref_ptr<osgGA::GUIEventAdapter> key(int code) const
    {
        osg::ref_ptr<osgGA::GUIEventAdapter> ea = new osgGA::GUIEventAdapter;
        ea->setEventType(osgGA::GUIEventAdapter::KEYDOWN);
        ea->setKey(code);
        return ea;
    }

private:
    int m_width;
    int m_height;
};

//! An unlit quad of one colour.
inline osg::ref_ptr<osg::Geode> makeQuad(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c,
                                         const osg::Vec3& d, const osg::Vec4& colour)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(a);
    vertices->push_back(b);
    vertices->push_back(c);
    vertices->push_back(d);
    geometry->setVertexArray(vertices.get());
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(colour);
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    geode->getOrCreateStateSet()->setMode(GL_CULL_FACE, osg::StateAttribute::OFF);
    return geode;
}

//! A rectangle in the plane z: what the 2D canvases show.
inline osg::ref_ptr<osg::Geode> makeRectangle(float x0, float y0, float x1, float y1, float z,
                                              const osg::Vec4& colour)
{
    return makeQuad(osg::Vec3(x0, y0, z), osg::Vec3(x1, y0, z), osg::Vec3(x1, y1, z),
                    osg::Vec3(x0, y1, z), colour);
}

//! A rectangle in the plane y, facing the trackball's home eye (which looks
//! along +y with z up); smaller y is nearer.
inline osg::ref_ptr<osg::Geode> makeFacingRectangle(float x0, float z0, float x1, float z1, float y,
                                                    const osg::Vec4& colour)
{
    return makeQuad(osg::Vec3(x0, y, z0), osg::Vec3(x1, y, z0), osg::Vec3(x1, y, z1),
                    osg::Vec3(x0, y, z1), colour);
}

}  // namespace scene::test
