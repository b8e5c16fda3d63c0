#pragma once

#include "CanvasPixels.h"
#include "GuiTest.h"
#include "graph/scene/SceneTestSupport.h"

#include "graph/canvas/OSGCanvas.h"

#include <gtest/gtest.h>

#include <osgGA/GUIEventHandler>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <mutex>
#include <vector>

namespace scene::test
{
//! One event as a handler of the viewer received it, y counted from the top.
struct SSeenEvent
{
    osgGA::GUIEventAdapter::EventType type;
    float x = 0, yFromTop = 0;
    int button = 0;
    unsigned buttons = 0;
    int key = 0;
    osgGA::GUIEventAdapter::ScrollingMotion scroll = osgGA::GUIEventAdapter::SCROLL_NONE;
};

//! Records every input event (not frames or resizes) and lets them pass.
class CEventRecorder : public osgGA::GUIEventHandler
{
public:
    using osgGA::GUIEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&) override
    {
        if (ea.getEventType() == osgGA::GUIEventAdapter::FRAME ||
            ea.getEventType() == osgGA::GUIEventAdapter::RESIZE)
            return false;
        SSeenEvent e;
        e.type = ea.getEventType();
        e.x = ea.getX();
        e.yFromTop = ea.getMouseYOrientation() == osgGA::GUIEventAdapter::Y_INCREASING_UPWARDS
                         ? ea.getYmax() - ea.getY()
                         : ea.getY() - ea.getYmin();
        e.button = ea.getButton();
        e.buttons = ea.getButtonMask();
        e.key = ea.getKey();
        e.scroll = ea.getScrollingMotion();
        events.push_back(e);
        return false;
    }
    std::vector<SSeenEvent> ofType(osgGA::GUIEventAdapter::EventType type) const
    {
        std::vector<SSeenEvent> out;
        for (const auto& e : events)
            if (e.type == type) out.push_back(e);
        return out;
    }

    std::vector<SSeenEvent> events;
};

//! A test frame holding canvases side by side; destroyed after each test.
class CanvasFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerStorageEntries();
        resetAppMode();
        frame = new wxFrame(nullptr, wxID_ANY, "Canvas test", wxPoint(20, 20));
        sizer = new wxBoxSizer(wxHORIZONTAL);
        frame->SetSizer(sizer);
    }

    void TearDown() override
    {
        if (frame) gui::test::destroyAndPump(frame);
        frame = nullptr;
        resetAppMode();
    }

    //! Adds a canvas of the given client size to the frame.
    template <class C>
    C* add(int width, int height)
    {
        auto* canvas = new C(frame, wxID_ANY, wxDefaultPosition, wxSize(width, height));
        canvas->SetMinSize(wxSize(width, height));
        sizer->Add(canvas, 0, wxALL, 4);
        canvases.push_back(canvas);
        return canvas;
    }

    //! Shows the frame and waits until every canvas has its window and its size.
    bool show()
    {
        sizer->Fit(frame);
        if (!gui::test::showAndWait(frame)) return false;
        return gui::test::pumpUntil(
            [this]
            {
                for (OSGwxCanvas* c : canvases)
                    if (!c->IsShownOnScreen() || c->GetXWindow() == 0 ||
                        c->GetClientSize() != c->GetMinSize())
                        return false;
                return true;
            });
    }

    //! Runs redraw ticks until the canvas rendered a frame.
    static bool drawNow(OSGwxCanvas* canvas)
    {
        canvas->requestRedraw();
        return gui::test::pumpUntil([canvas] { return canvas->redrawIfRequested(); });
    }

    //! Pumps events and ticks the canvas until pred holds.
    static bool tickUntil(OSGwxCanvas* canvas, const std::function<bool()>& pred,
                          int timeoutMs = 5000)
    {
        return gui::test::pumpUntil(
            [&]
            {
                canvas->redrawIfRequested();
                return pred();
            },
            timeoutMs);
    }

    //! The canvas's client point on the screen.
    static wxPoint onScreen(OSGwxCanvas* canvas, int x, int y)
    {
        return canvas->ClientToScreen(wxPoint(x, y));
    }

    wxFrame* frame = nullptr;
    wxBoxSizer* sizer = nullptr;
    std::vector<OSGwxCanvas*> canvases;
};

}  // namespace scene::test
