// "Anisotropic Filtering" smooths the values under the views and leaves the user's slice
// positions where they were: the real frame under Xvfb on the head series.
#include "HeadSeries.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "app/WizardState.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/canvas/VolumeRendererWindow.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/CameraManipulators.h"
#include "gui/dialogs/ProgressDialog.h"

#include <gtest/gtest.h>

#include <osgGA/CameraManipulator>
#include <osgViewer/Viewer>

#include <string>

#include <wx/evtloop.h>
#include <wx/filefn.h>

#include <algorithm>
#include <array>
#include <vector>

using namespace gui::test;

namespace
{
using data::storage;

//! Positions of the axial, coronal and sagittal slices as the data model holds them.
std::array<int, 3> slicePositions()
{
    return {data::CObjectPtr<data::COrthoSliceXY>(storage().getEntry(data::Storage::SliceXY))
                ->getPosition(),
            data::CObjectPtr<data::COrthoSliceXZ>(storage().getEntry(data::Storage::SliceXZ))
                ->getPosition(),
            data::CObjectPtr<data::COrthoSliceYZ>(storage().getEntry(data::Storage::SliceYZ))
                ->getPosition()};
}

//! Where the 3D view shows the three slices.
std::array<osg::Vec3f, 3> shownSlices()
{
    return {GetSceneNodePositionASignal::getInstance()->invoke(),
            GetSceneNodePositionBSignal::getInstance()->invoke(),
            GetSceneNodePositionCSignal::getInstance()->invoke()};
}

class FilteringKeepsSlicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene::CAppMode::getInstance()->resetMode();
        app::CWizardState::getInstance()->state = 0;
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        frame->SetSize(1200, 900);
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        {
            // The next tests find the empty volume a fresh program holds.
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            volume->clear();
            storage().invalidate(volume.getEntry(), 0);
        }
        if (frame) destroyAndPump(frame);
        scene::CAppMode::getInstance()->resetMode();
    }

    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        EXPECT_TRUE(pumpUntil(
            []
            {
                return std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                                    [](wxWindow* w) { return dynamic_cast<CProgress*>(w); });
            }));
    }

    //! Lets every view draw a frame, so the scenes caught up with the data model.
    void drawViews() { pumpFor(400); }

    CMainFrame* frame = nullptr;
    // The filter's progress dialog needs the program's event loop to be running.
    wxEventLoop loop;
    wxEventLoopActivator active{&loop};
};

TEST_F(FilteringKeepsSlicesTest, TheSlicesStayWhereTheUserPutThem)
{
    const std::string folder = testdata::headSeriesFolder();
    ASSERT_TRUE(wxDirExists(folder)) << "make it with tools/make_head_series.py";
    ASSERT_EQ(app::test::importThroughTheMenu(frame, folder), "");
    command(CMainFrame::ID_SHOW_3D_VIEW);
    drawViews();
    const std::array<int, 3> centred = slicePositions();

    // Off the middle, as the ortho-slices panel moves them.
    const std::array<int, 3> chosen = {centred[0] / 2, centred[1] / 2 + centred[1], centred[2] / 3};
    SetSliceXYPositionSignal::getInstance()->invoke(chosen[0]);
    SetSliceXZPositionSignal::getInstance()->invoke(chosen[1]);
    SetSliceYZPositionSignal::getInstance()->invoke(chosen[2]);
    drawViews();
    ASSERT_EQ(slicePositions(), chosen);
    const std::array<osg::Vec3f, 3> shown = shownSlices();
    const auto plane = [&]
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        std::vector<short> values;
        for (int y = 0; y < v->getYSize(); ++y)
            for (int x = 0; x < v->getXSize(); ++x) values.push_back(v->get(x, y, chosen[0]));
        return values;
    };
    const std::vector<short> before = plane();

    command(CMainFrame::ID_ANISOTROPIC_FILTERING);
    drawViews();
    // The filter did run: the values under the axial slice changed.
    EXPECT_NE(plane(), before);
    EXPECT_EQ(slicePositions(), chosen);
    const std::array<osg::Vec3f, 3> after = shownSlices();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i], shown[i]) << "slice " << i;
    saveScreenshot("filtered-slices");

    // Filtering again keeps them too.
    command(CMainFrame::ID_ANISOTROPIC_FILTERING);
    drawViews();
    EXPECT_EQ(slicePositions(), chosen);
}

//! The axial, coronal and sagittal views keep the zoom and pan the user chose, also
//! while the ortho slices panel (which reads the active data set as soon as it changes,
//! before the views hear of it) is open.
TEST_F(FilteringKeepsSlicesTest, TheSliceViewsKeepTheirZoomAndPan)
{
    const std::string folder = testdata::headSeriesFolder();
    ASSERT_TRUE(wxDirExists(folder)) << "make it with tools/make_head_series.py";
    ASSERT_EQ(app::test::importThroughTheMenu(frame, folder), "");
    CAuiNotebookExt* notebook = frame->getNotebook();
    const auto bringUp = [&](int commandId, int page)
    {
        if (!notebook->isPageShown(page)) command(commandId);
        wxWindow* window = notebook->findPage(page).window;
        ASSERT_NE(window, nullptr);
        if (!window->IsShownOnScreen()) notebook->SetSelection(notebook->GetPageIndex(window));
        ASSERT_TRUE(pumpUntil([&] { return window->IsShownOnScreen(); }));
    };
    bringUp(CMainFrame::ID_SHOW_ORTHO_SLICES_PANEL, CMainFrame::PAGE_ORTHO_SLICES);
    using TWindow = std::array<double, 4>;
    struct SView
    {
        const char* what;
        int view, command, page;
    };
    const SView views[] = {
        {"axial", 1, CMainFrame::ID_SHOW_AXIAL_VIEW, CMainFrame::PAGE_AXIAL_VIEW},
        {"coronal", 2, CMainFrame::ID_SHOW_CORONAL_VIEW, CMainFrame::PAGE_CORONAL_VIEW},
        {"sagittal", 3, CMainFrame::ID_SHOW_SAGITTAL_VIEW, CMainFrame::PAGE_SAGITTAL_VIEW}};
    for (const SView& v : views)
    {
        SCOPED_TRACE(v.what);
        bringUp(v.command, v.page);
        auto* canvas = dynamic_cast<OSGwxOrtho2DCanvas*>(frame->getViewCanvas(v.view));
        ASSERT_NE(canvas, nullptr);
        drawViews();
        const auto window = [&]
        {
            TWindow w{};
            canvas->getOrthoManipulator()->getWindow(w[0], w[1], w[2], w[3]);
            return w;
        };
        // Zoomed in to a quarter and panned off the middle, as a user would.
        const TWindow home = window();
        const double cx = (home[0] + home[1]) / 2 + 7, cy = (home[2] + home[3]) / 2 - 5;
        const double hw = (home[1] - home[0]) / 8, hh = (home[3] - home[2]) / 8;
        canvas->getOrthoManipulator()->setWindow(cx - hw, cx + hw, cy - hh, cy + hh);
        canvas->Refresh(false);
        const TWindow chosen = window();
        drawViews();
        ASSERT_EQ(window(), chosen);

        command(CMainFrame::ID_ANISOTROPIC_FILTERING);
        drawViews();
        EXPECT_EQ(window(), chosen);
    }
    saveScreenshot("filtered-zoomed");
}

//! The 3D view keeps the camera the user turned and zoomed to, with the volume rendering
//! off and on: the filter changes values, not the volume's geometry.
TEST_F(FilteringKeepsSlicesTest, The3DViewKeepsItsCamera)
{
    const std::string folder = testdata::headSeriesFolder();
    ASSERT_TRUE(wxDirExists(folder)) << "make it with tools/make_head_series.py";
    ASSERT_EQ(app::test::importThroughTheMenu(frame, folder), "");
    frame->Move(0, 0);
    CVolumeRendererWindow* canvas = frame->get3DCanvas();
    if (!canvas->IsShownOnScreen()) command(CMainFrame::ID_SHOW_3D_VIEW);
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    const auto viewMatrix = [&]
    {
        canvas->requestRedraw();
        drawViews();
        return canvas->getViewer()->getCamera()->getViewMatrix();
    };
    for (bool rendering : {false, true})
    {
        SCOPED_TRACE(rendering ? "volume rendering on" : "volume rendering off");
        if (rendering)
        {
            command(CMainFrame::ID_ENABLE_VOLUME_RENDERING);
            ASSERT_TRUE(canvas->getRenderer().isEnabled());
        }
        canvas->homeView();
        const osg::Matrixd home = viewMatrix();
        // Turned about the scene's centre, moved and brought closer, as the trackball
        // leaves it.
        const osg::Vec3d centre = canvas->getViewer()->getSceneData()->getBound().center() * home;
        osgGA::CameraManipulator* manipulator = canvas->getViewer()->getCameraManipulator();
        manipulator->setByInverseMatrix(home * osg::Matrixd::translate(-centre) *
                                        osg::Matrixd::rotate(0.7, osg::Vec3d(0.3, 1, 0)) *
                                        osg::Matrixd::translate(centre + osg::Vec3d(15, -10, 60)));
        const osg::Matrixd chosen = viewMatrix();
        ASSERT_FALSE(chosen == home);

        command(CMainFrame::ID_ANISOTROPIC_FILTERING);
        const osg::Matrixd after = viewMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(after(r, c), chosen(r, c), 1e-6) << r << ", " << c;
        saveScreenshot(rendering ? "filtered-3d-rendering" : "filtered-3d");
    }
}

}  // namespace
