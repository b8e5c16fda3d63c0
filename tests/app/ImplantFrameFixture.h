#pragma once

// The real main frame under Xvfb with the head series imported, the shipped implant
// catalogue loaded and no implants: what the implant tests of the frame start from.
#include "AppTest.h"
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "HeadSeries.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/WizardState.h"
#include "graph/scene/AppMode.h"
#include "graph/implants/ImplantVisualizer.h"
#include "graph/dental/NormalScene.h"
#include "graph/canvas/OSGCanvas.h"

#include "data/volume/CoordinatesConv.h"
#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantDB.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"

#include <gtest/gtest.h>

#include <osg/NodeVisitor>

#include <wx/evtloop.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

namespace implants::test
{
using data::storage;

class ImplantFrameFixture : public ::testing::Test
{
protected:
    static constexpr int VIEW_3D = 0, AXIAL = 1, CORONAL = 2, SAGITTAL = 3, NORMAL = 5;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(std::filesystem::exists(testdata::headSeriesFolder()))
            << "make it with tools/make_head_series.py";
    }
    void SetUp() override
    {
        scene::CAppMode::getInstance()->resetMode();
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // Wholly on the screen: the X server stops a pointer driven past its edge.
        frame->SetSize(0, 0, 1200, 900);
        ASSERT_TRUE(gui::test::showAndWait(frame));
        ASSERT_EQ(app::test::importThroughTheMenu(frame, testdata::headSeriesFolder()), "");
        {
            data::CObjectPtr<data::CImplantDB> catalogue(
                storage().getEntry(data::Storage::ImplantDB));
            catalogue->clear();
            const char* source = std::getenv("OSTRADA_SOURCE_DIR");
            ASSERT_NE(source, nullptr);
            catalogue->load(std::string(source) + "/resources/implants/catalog.xml");
            ASSERT_GT(catalogue->getTypes().size(), 4u);
            // New implants get a type of the catalogue, as after the catalogue dialog.
            SetCurrentImplantTypeSignal::getInstance()->invoke(
                std::next(catalogue->getTypes().begin())->second.descriptor);
        }
        DeleteAllImplantsSignal::getInstance()->invoke();
        {
            data::CObjectPtr<data::CUndoManager> undo(
                storage().getEntry(data::Storage::UndoManager));
            undo->clear();
        }
        app::CWizardState::getInstance()->state = 1;
    }
    void TearDown() override
    {
        DeleteAllImplantsSignal::getInstance()->invoke();
        scene::CAppMode::getInstance()->resetMode();
        if (frame) gui::test::destroyAndPump(frame);
        frame = nullptr;
    }

    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    //! Brings a view on the screen through its command; views as getViewCanvas counts them.
    void showView(int view)
    {
        static const int commands[] = {CMainFrame::ID_SHOW_3D_VIEW,
                                       CMainFrame::ID_SHOW_AXIAL_VIEW,
                                       CMainFrame::ID_SHOW_CORONAL_VIEW,
                                       CMainFrame::ID_SHOW_SAGITTAL_VIEW,
                                       0,
                                       CMainFrame::ID_SHOW_NORMAL_SLICE_VIEW};
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        if (!canvas->IsShownOnScreen()) command(commands[view]);
        ASSERT_TRUE(gui::test::pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        gui::test::pumpFor(200);
    }

    osg::CImplantVisualizer* visualizer(int view, int slot)
    {
        return osg::findImplantVisualizer(frame->getViewCanvas(view)->getViewer()->getSceneData(),
                                          slot);
    }
    //! Window coordinates (y up) at which a view shows a point of the volume
    //! (millimetres): through the transforms above the view's implants.
    osg::Vec3d windowOfVolume(int view, const osg::Vec3d& point)
    {
        // From the view of the implants: a hidden implant lets no path search through.
        osg::CImplantVisualizer* v = visualizer(view, 0);
        if (!v || v->getNumParents() == 0 || v->getParent(0)->getParentalNodePaths().empty())
            return osg::Vec3d();
        const osg::Camera* cam = frame->getViewCanvas(view)->getViewer()->getCamera();
        return point * osg::computeLocalToWorld(v->getParent(0)->getParentalNodePaths().front()) *
               cam->getViewMatrix() * cam->getProjectionMatrix() *
               cam->getViewport()->computeWindowMatrix();
    }
    //! The client pixel that shows a point of the volume. The viewer takes client pixel
    //! (x, y) for the window point (x, height - 1 - y).
    wxPoint pixelOfVolume(int view, const osg::Vec3d& point)
    {
        const osg::Vec3d w = windowOfVolume(view, point);
        const int h = frame->getViewCanvas(view)->GetClientSize().y;
        return wxPoint(int(std::lround(w.x())), int(std::lround(h - 1 - w.y())));
    }
    //! The drawables of an implant's body: left out of a frame, they leave the body out
    //! of it alone (the body's box, which decides where it shows, stays).
    static std::vector<osg::Node*> bodyDrawables(osg::CImplantVisualizer* v)
    {
        std::vector<osg::Node*> drawables;
        osg::Geode* geode = v->getBody()->getGeode();
        for (unsigned int i = 0; i < geode->getNumDrawables(); ++i)
            drawables.push_back(geode->getDrawable(i));
        return drawables;
    }
    data::CImplant implantIn(int slot)
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant + slot));
        return *implant;
    }
    int used()
    {
        int n = 0;
        for (int s = 0; s < data::Storage::IMPLANT_SLOTS; ++s)
            n += IsImplantSlotUsedSignal::getInstance()->invoke(s);
        return n;
    }
    osg::Vec3d realHalf()
    {
        const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
        return osg::Vec3d(conv.getRealSizeX(), conv.getRealSizeY(), conv.getRealSizeZ()) * 0.5;
    }

    //! The scene of the normal-slice view.
    scene::CNormalScene* normalScene()
    {
        struct SFind : osg::NodeVisitor
        {
            SFind() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Node& node) override
            {
                if (!found) found = dynamic_cast<scene::CNormalScene*>(&node);
                traverse(node);
            }
            scene::CNormalScene* found = nullptr;
        } find;
        frame->getViewCanvas(NORMAL)->getViewer()->getSceneData()->accept(find);
        return find.found;
    }

    CMainFrame* frame = nullptr;
    wxEventLoop loop;
    wxEventLoopActivator active{&loop};
};

}  // namespace implants::test
