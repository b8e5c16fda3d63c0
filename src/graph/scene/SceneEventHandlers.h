#pragma once

#include "graph/scene/ViewHost.h"
#include <osgGA/GUIEventHandler>
#include <osgManipulator/Dragger>

namespace osgViewer
{
class View;
}

namespace data
{
class CCoordinatesConv;
}

// The three mouse handlers every scene adds to its canvas's viewer. Each reads the
// application mouse mode on every event and acts only in its own modes; they
// answer false where later handlers and the camera manipulator must still see
// the event.

namespace scene
{
//! Base of the program's own handlers: knows the canvas it asks to repaint.
class CEventHandlerBase : public osgGA::GUIEventHandler
{
public:
    explicit CEventHandlerBase(scene::CViewHost* canvas) : m_canvas(canvas) {}
    virtual void redraw(bool erase);
    scene::CViewHost* getCanvas() const { return m_canvas; }

protected:
    ~CEventHandlerBase() override = default;
    scene::CViewHost* m_canvas;
};

//! In object manipulation mode (1): the dragger under the pointer at a press gets
//! the press, the drags and the release. A release reaches it in any mode, so a
//! drag always ends cleanly.
class CDraggerEventHandler : public CEventHandlerBase
{
public:
    explicit CDraggerEventHandler(scene::CViewHost* canvas) : CEventHandlerBase(canvas) {}

    using osgGA::GUIEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;

    //! The dragger under the pointer, trying the masks of the pick policy in turn.
    osgManipulator::Dragger* pickDragger();
    osgManipulator::Dragger* pickDraggerWithMask(unsigned mask);

    //! The views' pick, which every scene sets on its handler: a slice's dragger (node
    //! mask 1) yields to any other dragger under the pointer.
    static constexpr unsigned VIEW_PICK_MASK = 2;
    static constexpr int VIEW_PICK_POLICY = 1;

    //! Policies: 0 all bits; 1 the mask, then all bits; 2 the mask's complement,
    //! then the mask; 3 the mask; 4 its complement; others pick nothing.
    void setPickMask(unsigned mask) { m_pickMask = mask; }
    void setPickPolicy(int policy) { m_pickPolicy = policy; }
    unsigned getPickMask() const { return m_pickMask; }
    int getPickPolicy() const { return m_pickPolicy; }
    osgManipulator::Dragger* getActiveDragger() const { return m_activeDragger.get(); }

protected:
    ~CDraggerEventHandler() override = default;

    void setPointerPosition();

    osg::ref_ptr<osgManipulator::Dragger> m_activeDragger;
    osgManipulator::PointerInfo m_pointer;
    const osgGA::GUIEventAdapter* m_event = nullptr;
    osgGA::GUIActionAdapter* m_action = nullptr;
    unsigned m_pickMask = ~0u;
    int m_pickPolicy = 0;
};

//! In density window mode (2): dragging right lowers the window's centre by one
//! per pixel, dragging up narrows its width by two per pixel (down widens it).
class CDensityWindowEventHandler : public osgGA::GUIEventHandler
{
public:
    CDensityWindowEventHandler() = default;
    using osgGA::GUIEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;

protected:
    ~CDensityWindowEventHandler() override = default;

    float m_pressX = 0.0f;
    float m_pressHeight = 0.0f;
    int m_pressCentre = 500;
    int m_pressWidth = 2000;
    int m_sentCentre = -10000;
    int m_sentWidth = -1;
};

//! The one-shot commands: best fit homes the camera at the next press; pick slice
//! point turns a press, drag or release on a slice into a voxel position on the
//! application mode's pick signal. Both then return to the previous mode.
class CCommandEventHandler : public osgGA::GUIEventHandler
{
public:
    CCommandEventHandler() = default;
    using osgGA::GUIEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;

protected:
    ~CCommandEventHandler() override = default;
};

//! The pointer's height in window pixels counted from the bottom, whichever way
//! the event counts y: grows as the pointer moves up.
float heightFromBottom(const osgGA::GUIEventAdapter& ea);

//! The voxel holding a point in millimetres centred on the volume, each index
//! truncated toward zero and kept within the volume (a point on the upper face
//! belongs to the last voxel).
osg::Vec3f pickedVoxel(const osg::Vec3d& centred, const data::CCoordinatesConv& conv);

class CSceneBase;
//! The voxel of the nearest slice under the event's pointer; false off the slices.
bool pickSliceVoxel(const osgGA::GUIEventAdapter& ea, osgViewer::View& view,
                    const CSceneBase& scene, osg::Vec3f& voxel);

}  // namespace scene
