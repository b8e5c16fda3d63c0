#include "HeadSeries.h"
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/WizardState.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "data/volume/CoordinatesConv.h"
#include "data/volume/DensityData.h"
#include "data/volume/RegionData.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/Scenes.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/SegmentationPanel.h"
#include "seg/SegmentationHandler.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include <osgViewer/Viewer>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace gui::test;

namespace
{
using data::storage;
using THandler = seg::CVolumeEMHandler<seg::CVoxelNeighbourhoodSampler>;
//! The lowest density of the thin bone at the skull's vertex.
constexpr int VERTEX_BONE = 700;

std::vector<std::uint16_t> regionLabels()
{
    data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
    std::vector<std::uint16_t> out;
    for (int z = 0; z < regions->getZSize(); ++z)
        for (int y = 0; y < regions->getYSize(); ++y)
            for (int x = 0; x < regions->getXSize(); ++x) out.push_back(regions->get(x, y, z));
    return out;
}

//! Shares of the bone (1000 HU and more) and of the soft tissue (-60 to 150 HU) that
//! carry the label 1.
struct SLabelShares
{
    double bone = 0.0;
    double soft = 0.0;
};
SLabelShares labelShares(const data::CDensityData& v, const data::CRegionData& regions)
{
    long long boneVoxels = 0, boneLabelled = 0, softVoxels = 0, softLabelled = 0;
    for (int k = 0; k < v.getZSize(); ++k)
        for (int j = 0; j < v.getYSize(); ++j)
            for (int i = 0; i < v.getXSize(); ++i)
            {
                const int d = v.get(i, j, k);
                const bool labelled = regions.get(i, j, k) == 1;
                if (d >= 1000) boneVoxels++, boneLabelled += labelled;
                if (d >= -60 && d <= 150) softVoxels++, softLabelled += labelled;
            }
    EXPECT_GT(boneVoxels, 1000);
    return {double(boneLabelled) / double(std::max(boneVoxels, 1LL)),
            double(softLabelled) / double(std::max(softVoxels, 1LL))};
}

class SegmentationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene::CAppMode::getInstance()->resetMode();
        app::CWizardState::getInstance()->state = 0;
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
        // The strokes reach every point of the views only while the whole frame is on
        // the screen: a pointer sent past its edge stops there.
        frame->SetSize(0, 0, 1200, 900);
        ASSERT_TRUE(showAndWait(frame));
    }
    void TearDown() override
    {
        if (frame) destroyAndPump(frame);
        scene::CAppMode::getInstance()->resetMode();
    }
    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    void importHead()
    {
        const std::string folder = testdata::headSeriesFolder();
        ASSERT_TRUE(wxDirExists(folder)) << "make it with tools/make_head_series.py";
        ASSERT_EQ(app::test::importThroughTheMenu(frame, folder), "");
        {
            data::CObjectPtr<data::CUndoManager> undo(
                storage().getEntry(data::Storage::UndoManager));
            undo->clear();
        }
    }

    //! Where voxel (x, y) of the axial slice shows in the axial canvas (client pixels).
    wxPoint axialPoint(int x, int y, int z) { return viewPoint(1, x, y, z); }

    //! Where the centre of voxel (x, y, z) shows in the canvas of a view (client pixels).
    wxPoint viewPoint(int view, int x, int y, int z)
    {
        const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
        const osg::Vec3d centred((x + 0.5) * conv.getVoxelSizeX() - conv.getRealSizeX() / 2,
                                 (y + 0.5) * conv.getVoxelSizeY() - conv.getRealSizeY() / 2,
                                 (z + 0.5) * conv.getVoxelSizeZ() - conv.getRealSizeZ() / 2);
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        osg::Camera* camera = canvas->getViewer()->getCamera();
        const osg::Vec3d world = centred * frame->getScene(view)->getSceneMatrix();
        const osg::Vec3d window = world * camera->getViewMatrix() * camera->getProjectionMatrix() *
                                  camera->getViewport()->computeWindowMatrix();
        const int height = canvas->GetClientSize().y;
        return wxPoint(int(window.x()), height - 1 - int(window.y()));
    }

    //! The handler of a view's segmentation strokes.
    static THandler* segmentationHandler(OSGwxCanvas* canvas)
    {
        for (const auto& h : canvas->getViewer()->getEventHandlers())
            if (auto* found = dynamic_cast<THandler*>(h.get())) return found;
        return nullptr;
    }

    //! A left click in the middle of a window.
    void clickMiddle(wxWindow* window)
    {
        wxUIActionSimulator mouse;
        mouse.MouseMove(
            window->ClientToScreen(wxPoint(window->GetSize().x / 2, window->GetSize().y / 2)));
        pumpFor(60);
        mouse.MouseClick();
        pumpFor(150);
    }

    //! Drags with a mouse button through the given client points of the canvas.
    void stroke(OSGwxCanvas* canvas, const std::vector<wxPoint>& points, int button)
    {
        wxUIActionSimulator mouse;
        mouse.MouseMove(canvas->ClientToScreen(points.front()));
        pumpFor(60);
        mouse.MouseDown(button);
        pumpFor(60);
        for (const wxPoint& p : points)
        {
            mouse.MouseMove(canvas->ClientToScreen(p));
            pumpFor(40);
        }
        mouse.MouseUp(button);
        pumpFor(150);
    }

    //! A path through points of axial slice z whose density lies in [low, high], each with
    //! its whole 3 x 3 neighbourhood in the band, and the line from each to the next inside
    //! the band too: a tracing hand stays inside the tissue.
    std::vector<wxPoint> tissuePoints(int z, int low, int high, int count,
                                      std::vector<osg::Vec3i>* voxels = nullptr)
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        const auto inBand = [&](int x, int y)
        {
            const int d = v->get(x, y, z);
            return d >= low && d <= high;
        };
        std::vector<osg::Vec2i> candidates;
        for (int y = 2; y + 2 < v->getYSize(); y += 2)
            for (int x = 2; x + 2 < v->getXSize(); x += 2)
            {
                bool inside = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) inside = inside && inBand(x + dx, y + dy);
                if (inside) candidates.push_back(osg::Vec2i(x, y));
            }
        const auto lineInBand = [&](const osg::Vec2i& a, const osg::Vec2i& b)
        {
            for (int i = 0; i <= 32; ++i)
            {
                const double t = i / 32.0;
                if (!inBand(int(std::floor(a.x() + 0.5 + (b.x() - a.x()) * t)),
                            int(std::floor(a.y() + 0.5 + (b.y() - a.y()) * t))))
                    return false;
            }
            return true;
        };
        // The longest path of nearest steps from any start; a few starts are enough.
        std::vector<osg::Vec2i> best;
        for (std::size_t start = 0; start < candidates.size(); ++start)
        {
            std::vector<osg::Vec2i> path = {candidates[start]};
            std::vector<bool> used(candidates.size(), false);
            used[start] = true;
            while (int(path.size()) < count)
            {
                int next = -1;
                double nearest = 6.5;
                for (std::size_t i = 0; i < candidates.size(); ++i)
                {
                    const osg::Vec2i d = candidates[i] - path.back();
                    const double length = std::sqrt(double(d.x() * d.x() + d.y() * d.y()));
                    if (used[i] || length > nearest || !lineInBand(path.back(), candidates[i]))
                        continue;
                    next = int(i);
                    nearest = length;
                }
                if (next < 0) break;
                used[std::size_t(next)] = true;
                path.push_back(candidates[std::size_t(next)]);
            }
            if (path.size() > best.size()) best = path;
            if (int(best.size()) >= count) break;
        }
        std::vector<wxPoint> out;
        for (const osg::Vec2i& p : best)
        {
            out.push_back(axialPoint(p.x(), p.y(), z));
            if (voxels) voxels->push_back(osg::Vec3i(p.x(), p.y(), z));
        }
        return out;
    }

    CMainFrame* frame = nullptr;
};
}  // namespace

TEST_F(SegmentationTest, StrokesOnTheAxialViewTrainTheClassesLabelTheBoneAndUndo)
{
    importHead();
    command(CMainFrame::ID_SHOW_SEGMENTATION_PANEL);
    const std::vector<std::uint16_t> before = regionLabels();

    // The panel's button puts the views in the stroke mode.
    auto* button = dynamic_cast<wxToggleButton*>(
        wxWindow::FindWindowById(CSegmentationPanel::ID_DRAW_STROKES, frame));
    ASSERT_NE(nullptr, button);
    ASSERT_TRUE(pumpUntil([&] { return button->IsShownOnScreen(); }));
    clickMiddle(button);
    ASSERT_EQ(scene::CAppMode::MODE_SEGMENTATION_STROKE, scene::CAppMode::getInstance()->current);

    command(CMainFrame::ID_SHOW_AXIAL_VIEW);
    OSGwxCanvas* canvas = frame->getViewCanvas(1);
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    pumpFor(300);

    int z = 0;
    {
        data::CObjectPtr<data::COrthoSliceXY> slice(storage().getEntry(data::Storage::SliceXY));
        z = slice->getPosition();
    }
    const std::vector<wxPoint> bone = tissuePoints(z, 1000, 4000, 12);
    const std::vector<wxPoint> soft = tissuePoints(z, -60, 150, 12);
    ASSERT_GE(bone.size(), 4u);
    ASSERT_GE(soft.size(), 4u);
    stroke(canvas, bone, wxMOUSE_BTN_LEFT);
    stroke(canvas, soft, wxMOUSE_BTN_RIGHT);

    {
        data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        ASSERT_EQ(v->getXSize(), regions->getXSize());
        EXPECT_TRUE(regions->getColoringFlag());
        const SLabelShares shares = labelShares(*v, *regions);
        EXPECT_GT(shares.bone, 0.9);
        EXPECT_LT(shares.soft, 0.1);
    }
    pumpFor(300);
    if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
    {
        osg::ref_ptr<osg::Image> image = grabFrame(canvas);
        if (image.valid()) savePng(image.get(), std::string(dir) + "/segmented-axial.png");
    }

    // Two runs, one per stroke: undoing both gives the labels of before, exactly.
    {
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        EXPECT_EQ(2, undo->getUndoSize());
        undo->undo();
        undo->undo();
    }
    EXPECT_TRUE(regionLabels() == before);

    // The button again leaves the stroke mode.
    // The page command toggles: a page already open behind the view closes first.
    command(CMainFrame::ID_SHOW_SEGMENTATION_PANEL);
    if (!pumpUntil([&] { return button->IsShownOnScreen(); }, 1000))
        command(CMainFrame::ID_SHOW_SEGMENTATION_PANEL);
    ASSERT_TRUE(pumpUntil([&] { return button->IsShownOnScreen(); }));
    EXPECT_TRUE(button->GetValue());
    clickMiddle(button);
    EXPECT_NE(scene::CAppMode::MODE_SEGMENTATION_STROKE, scene::CAppMode::getInstance()->current);
}

TEST_F(SegmentationTest, AQuickStrokeOverTheSkullInTheCoronalViewLabelsTheBone)
{
    importHead();
    scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_SEGMENTATION_STROKE);
    command(CMainFrame::ID_SHOW_CORONAL_VIEW);
    OSGwxCanvas* canvas = frame->getViewCanvas(2);
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    pumpFor(300);
    THandler* handler = segmentationHandler(canvas);
    ASSERT_NE(nullptr, handler);

    // From the topmost bone of one column of the coronal slice to that of a column a
    // little apart: along the skull's vertex.
    int y = 0;
    {
        data::CObjectPtr<data::COrthoSliceXZ> slice(storage().getEntry(data::Storage::SliceXZ));
        y = slice->getPosition();
    }
    std::vector<osg::Vec3i> ends;
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        for (int x : {v->getXSize() / 2 - 6, v->getXSize() / 2 + 6})
        {
            int top = v->getZSize() - 1;
            while (top > v->getZSize() / 2 && v->get(x, y, top) < VERTEX_BONE) --top;
            ASSERT_GE(v->get(x, y, top), VERTEX_BONE) << x;
            ends.push_back(osg::Vec3i(x, y, top));
        }
    }
    const wxPoint from = viewPoint(2, ends[0].x(), y, ends[0].z());
    const wxPoint to = viewPoint(2, ends[1].x(), y, ends[1].z());
    ASSERT_GT(std::abs(to.x - from.x), 10);
    const auto tinted = [&](const wxPoint& centre, int radius)
    {
        // The overlay of label 1 tints the slice red; the slice lines are pure colours.
        osg::ref_ptr<osg::Image> image = grabFrame(canvas);
        int count = 0;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
            {
                const SRgb p = pixelAt(image.get(), centre.x + dx, centre.y + dy);
                count += p.r - p.g > 30 && p.g > 50 && std::abs(p.g - p.b) < 25;
            }
        return count;
    };
    const wxPoint middle((from.x + to.x) / 2, (from.y + to.y) / 2);
    const int radius = std::abs(to.x - from.x);
    ASSERT_EQ(0, tinted(middle, radius));

    // A quick drag: the view reports the press, one move and the release.
    wxUIActionSimulator mouse;
    mouse.MouseMove(canvas->ClientToScreen(from));
    pumpFor(60);
    mouse.MouseDown(wxMOUSE_BTN_LEFT);
    pumpFor(30);
    mouse.MouseMove(canvas->ClientToScreen(to));
    pumpFor(30);
    mouse.MouseUp(wxMOUSE_BTN_LEFT);
    pumpFor(300);
    {
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        ASSERT_EQ(1, undo->getUndoSize());
    }

    // Every voxel whose density lies among those of the voxels the stroke crossed (each
    // voxel's own sample comes first of its seven) is labelled.
    const auto& samples = handler->getSamplerA().getTrainingSet();
    EXPECT_GE(samples.getSize(), 7 * (ends[1].x() - ends[0].x()));
    double low = samples[0], high = samples[0];
    for (int i = 0; i < samples.getSize(); i += 7)
    {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    long long inRange = 0, labelled = 0;
    {
        data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        for (int k = 0; k < v->getZSize(); ++k)
            for (int j = 0; j < v->getYSize(); ++j)
                for (int i = 0; i < v->getXSize(); ++i)
                {
                    const int d = v->get(i, j, k);
                    if (d < low || d > high) continue;
                    ++inRange;
                    labelled += regions->get(i, j, k) == 1;
                }
    }
    EXPECT_EQ(inRange, labelled) << low << " to " << high;

    // And the view shows it: the bone under the stroke and around it is tinted.
    pumpFor(300);
    EXPECT_GT(tinted(from, 1), 0);
    EXPECT_GT(tinted(to, 1), 0);
    EXPECT_GT(tinted(middle, radius), radius * radius / 2);
    saveScreenshot("quick-stroke-coronal");
}

TEST_F(SegmentationTest, AStrokeShowsOnTheAxialSliceWhileItIsTracedAndGoesWithTheRelease)
{
    importHead();
    scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_SEGMENTATION_STROKE);
    command(CMainFrame::ID_SHOW_AXIAL_VIEW);
    OSGwxCanvas* canvas = frame->getViewCanvas(1);
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    pumpFor(300);

    int z = 0;
    {
        data::CObjectPtr<data::COrthoSliceXY> slice(storage().getEntry(data::Storage::SliceXY));
        z = slice->getPosition();
    }
    // A straight stroke across the head, left to right, clear of the slice lines.
    const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
    const int nx = int(std::lround(conv.getRealSizeX() * conv.getInvVoxelSizeX()));
    const int ny = int(std::lround(conv.getRealSizeY() * conv.getInvVoxelSizeY()));
    const wxPoint from = axialPoint(nx / 4, ny / 3, z), to = axialPoint(3 * nx / 4, ny / 3, z);
    ASSERT_GT(std::abs(to.x - from.x), 60);

    const auto redOnPath = [&](const osg::Image* image)
    {
        // Columns of the path with a stroke-red pixel within two rows of it.
        int columns = 0;
        const int left = std::min(from.x, to.x) + 3, right = std::max(from.x, to.x) - 3;
        for (int x = left; x <= right; ++x)
        {
            bool red = false;
            for (int dy = -2; dy <= 2 && !red; ++dy)
                red = isColour(pixelAt(image, x, from.y + dy), 204, 0, 0, 30);
            columns += red;
        }
        return double(columns) / double(right - left + 1);
    };
    {
        osg::ref_ptr<osg::Image> before = grabFrame(canvas);
        ASSERT_TRUE(before.valid());
        EXPECT_LT(redOnPath(before.get()), 0.05);
    }

    wxUIActionSimulator mouse;
    mouse.MouseMove(canvas->ClientToScreen(from));
    pumpFor(60);
    mouse.MouseDown(wxMOUSE_BTN_LEFT);
    pumpFor(60);
    for (int i = 1; i <= 10; ++i)
    {
        mouse.MouseMove(canvas->ClientToScreen(from + (to - from) * i / 10));
        pumpFor(40);
    }
    {
        osg::ref_ptr<osg::Image> drawing = grabFrame(canvas);
        ASSERT_TRUE(drawing.valid());
        EXPECT_GT(redOnPath(drawing.get()), 0.9);
        if (const char* dir = std::getenv("OSTRADA_SCREENSHOT_DIR"))
            savePng(drawing.get(), std::string(dir) + "/stroke-axial.png");
        saveScreenshot("stroke-frame");
    }
    mouse.MouseUp(wxMOUSE_BTN_LEFT);
    pumpFor(150);

    // Finished: sampled, the labels written, and the stroke gone from the slice.
    {
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        EXPECT_EQ(1, undo->getUndoSize());
    }
    osg::ref_ptr<osg::Image> after = grabFrame(canvas);
    ASSERT_TRUE(after.valid());
    EXPECT_LT(redOnPath(after.get()), 0.05);
}

TEST_F(SegmentationTest, InTheStrokeDrawingModeTheAxialViewHandsItsStrokeOnAsVoxels)
{
    importHead();
    struct SStrokes
    {
        void onStroke(const osg::Vec3Array* voxels, int view, int buttons)
        {
            strokes.emplace_back(voxels->begin(), voxels->end());
            views.push_back(view);
            masks.push_back(buttons);
        }
        std::vector<std::vector<osg::Vec3f>> strokes;
        std::vector<int> views, masks;
    } listener;
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    const auto connection = mode->strokeSignal.connect(&listener, &SStrokes::onStroke);
    mode->setMode(scene::CAppMode::MODE_STROKE_DRAWING);
    command(CMainFrame::ID_SHOW_AXIAL_VIEW);
    OSGwxCanvas* canvas = frame->getViewCanvas(1);
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    pumpFor(300);

    int z = 0;
    {
        data::CObjectPtr<data::COrthoSliceXY> slice(storage().getEntry(data::Storage::SliceXY));
        z = slice->getPosition();
    }
    // The default drawing options: a single point that follows the pointer.
    stroke(canvas, {axialPoint(40, 50, z), axialPoint(60, 70, z), axialPoint(80, 90, z)},
           wxMOUSE_BTN_LEFT);
    mode->strokeSignal.disconnect(connection);

    ASSERT_EQ(1u, listener.strokes.size());
    ASSERT_EQ(1u, listener.strokes[0].size());
    const osg::Vec3f voxel = listener.strokes[0][0];
    EXPECT_NEAR(80, voxel.x(), 1.0);
    EXPECT_NEAR(90, voxel.y(), 1.0);
    EXPECT_EQ(z, int(voxel.z()));
    EXPECT_EQ(3, listener.views[0]);
    EXPECT_EQ(osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON, listener.masks[0]);
}

TEST_F(SegmentationTest, AModeChangeInTheMiddleOfAStrokeDropsIt)
{
    importHead();
    scene::CAppMode* mode = scene::CAppMode::getInstance();
    command(CMainFrame::ID_SHOW_AXIAL_VIEW);
    OSGwxCanvas* canvas = frame->getViewCanvas(1);
    ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
    pumpFor(300);
    using THandler = seg::CASegmentationHandler<seg::CVoxelNeighbourhoodSampler>;
    THandler* handler = nullptr;
    for (const auto& h : canvas->getViewer()->getEventHandlers())
        if (auto* found = dynamic_cast<THandler*>(h.get())) handler = found;
    ASSERT_NE(nullptr, handler);
    const auto samples = [&]
    {
        return std::pair{handler->getSamplerA().getTrainingSet().getSize(),
                         handler->getSamplerB().getTrainingSet().getSize()};
    };

    int z = 0;
    {
        data::CObjectPtr<data::COrthoSliceXY> slice(storage().getEntry(data::Storage::SliceXY));
        z = slice->getPosition();
    }
    const std::vector<wxPoint> bone = tissuePoints(z, 1000, 4000, 12);
    const std::vector<wxPoint> soft = tissuePoints(z, -60, 150, 12);
    ASSERT_GE(bone.size(), 4u);
    ASSERT_GE(soft.size(), 4u);
    // Stroke-red pixels within three pixels of the bone stroke's points.
    const auto redOnBone = [&]
    {
        osg::ref_ptr<osg::Image> image = grabFrame(canvas);
        int red = 0;
        for (const wxPoint& p : bone)
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    red += isColour(pixelAt(image.get(), p.x + dx, p.y + dy), 204, 0, 0, 30);
        return red;
    };

    // One soft-tissue stroke alone: how much class B learns from it.
    mode->setMode(scene::CAppMode::MODE_SEGMENTATION_STROKE);
    stroke(canvas, soft, wxMOUSE_BTN_RIGHT);
    const auto once = samples();
    ASSERT_EQ(0, once.first);
    ASSERT_GT(once.second, 0);
    const int redBefore = redOnBone();

    struct SCase
    {
        const char* name;
        int key;
        bool held;  //!< a modifier, held to the end of the stroke
    };
    for (const SCase& c : {SCase{"escape", WXK_ESCAPE, false}, SCase{"ctrl", WXK_CONTROL, true},
                           SCase{"alt", WXK_ALT, true}})
    {
        SCOPED_TRACE(c.name);
        mode->setMode(scene::CAppMode::MODE_SEGMENTATION_STROKE);
        wxUIActionSimulator input;
        input.MouseMove(canvas->ClientToScreen(bone.front()));
        pumpFor(60);
        input.MouseDown(wxMOUSE_BTN_LEFT);
        pumpFor(60);
        for (const wxPoint& p : bone)
        {
            input.MouseMove(canvas->ClientToScreen(p));
            pumpFor(40);
        }
        EXPECT_GT(redOnBone(), redBefore + 20);
        if (c.held)
            input.KeyDown(c.key);
        else
            input.Char(c.key);
        pumpFor(100);
        EXPECT_NE(scene::CAppMode::MODE_SEGMENTATION_STROKE, mode->current);
        input.MouseMove(canvas->ClientToScreen(bone.front()));
        pumpFor(40);
        input.MouseUp(wxMOUSE_BTN_LEFT);
        pumpFor(100);
        if (c.held) input.KeyUp(c.key);
        pumpFor(150);
        saveScreenshot(std::string("stroke-dropped-by-") + c.name);
        // Gone from the slice, and nothing learnt from it.
        EXPECT_LE(redOnBone(), redBefore + 5);
        EXPECT_EQ(samples(), once);
    }

    // The next stroke teaches its own class only what it covers itself.
    mode->setMode(scene::CAppMode::MODE_SEGMENTATION_STROKE);
    stroke(canvas, soft, wxMOUSE_BTN_RIGHT);
    EXPECT_EQ(samples(), std::pair(0, 2 * once.second));
    {
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        EXPECT_EQ(2, undo->getUndoSize());
    }
}

namespace
{
//! What the frame's two training sets hold.
struct STraining
{
    std::vector<double> a, b;
    bool operator==(const STraining& o) const { return a == o.a && b == o.b; }
};

//! Strokes of the segmentation in the axial view, with what the Edit menu's Undo and Redo
//! and the data commands do to what they taught.
class StrokeHistoryTest : public SegmentationTest
{
protected:
    //! The stroke mode and the axial view, and a bone and a soft-tissue stroke on its slice.
    void strokeSetUp()
    {
        scene::CAppMode::getInstance()->setMode(scene::CAppMode::MODE_SEGMENTATION_STROKE);
        canvas = frame->getViewCanvas(1);
        if (!canvas->IsShownOnScreen()) command(CMainFrame::ID_SHOW_AXIAL_VIEW);
        ASSERT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        pumpFor(300);
        handler = segmentationHandler(canvas);
        ASSERT_NE(nullptr, handler);
        int z = 0;
        {
            data::CObjectPtr<data::COrthoSliceXY> slice(storage().getEntry(data::Storage::SliceXY));
            z = slice->getPosition();
        }
        bone = tissuePoints(z, 1000, 4000, 12, &boneVoxels);
        soft = tissuePoints(z, -60, 150, 12, &softVoxels);
        ASSERT_GE(bone.size(), 4u);
        ASSERT_GE(soft.size(), 4u);
    }
    void boneStroke() { stroke(canvas, bone, wxMOUSE_BTN_LEFT); }
    void softStroke() { stroke(canvas, soft, wxMOUSE_BTN_RIGHT); }
    //! A menu command, once its progress window (if any) has gone.
    void commandAndWait(int id)
    {
        command(id);
        ASSERT_TRUE(pumpUntil(
            []
            {
                return std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                                    [](wxWindow* w) { return dynamic_cast<CProgress*>(w); });
            }));
    }
    STraining training() const
    {
        const auto values = [](const seg::CVoxelNeighbourhoodSampler& s)
        {
            const auto& set = s.getTrainingSet();
            return std::vector<double>(set.getPtr(), set.getPtr() + set.getSize());
        };
        return {values(handler->getSamplerA()), values(handler->getSamplerB())};
    }
    static bool labelled(const std::vector<std::uint16_t>& labels)
    {
        return std::any_of(labels.begin(), labels.end(), [](std::uint16_t l) { return l != 0; });
    }

    OSGwxCanvas* canvas = nullptr;
    THandler* handler = nullptr;
    std::vector<wxPoint> bone, soft;
    std::vector<osg::Vec3i> boneVoxels, softVoxels;
    // The filter's progress dialog needs the program's event loop to be running.
    wxEventLoop loop;
    wxEventLoopActivator active{&loop};
};
}  // namespace

TEST_F(StrokeHistoryTest, AnUndoneStrokeIsForgottenAndARedoneOneLearntAgain)
{
    importHead();
    strokeSetUp();
    const std::vector<std::uint16_t> empty = regionLabels();

    // The soft-tissue stroke alone, on data nothing was learnt from.
    softStroke();
    const std::vector<std::uint16_t> softAlone = regionLabels();
    ASSERT_TRUE(labelled(softAlone));
    command(CMainFrame::ID_UNDO);
    EXPECT_EQ(training(), STraining{});

    // A bone stroke taken back teaches nothing to the soft-tissue stroke after it.
    boneStroke();
    ASSERT_NE(regionLabels(), softAlone);
    command(CMainFrame::ID_UNDO);
    EXPECT_EQ(regionLabels(), empty);
    EXPECT_EQ(training(), STraining{});
    pumpFor(300);
    saveScreenshot("stroke-undone");
    softStroke();
    EXPECT_TRUE(regionLabels() == softAlone);
    pumpFor(300);
    saveScreenshot("stroke-after-undone-one");

    // Redone, a stroke is learnt again.
    boneStroke();
    const std::vector<std::uint16_t> both = regionLabels();
    const STraining learnt = training();
    ASSERT_FALSE(learnt.a.empty());
    command(CMainFrame::ID_UNDO);
    EXPECT_TRUE(regionLabels() == softAlone);
    EXPECT_TRUE(training().a.empty());
    EXPECT_EQ(training().b, learnt.b);
    command(CMainFrame::ID_REDO);
    EXPECT_TRUE(regionLabels() == both);
    EXPECT_EQ(training(), learnt);
}

TEST_F(StrokeHistoryTest, AnImportedSeriesStartsWithNothingLearnt)
{
    importHead();
    strokeSetUp();
    softStroke();
    const std::vector<std::uint16_t> softAlone = regionLabels();
    boneStroke();
    ASSERT_FALSE(training().a.empty());

    // The strokes' labels are unsaved: the import asks first, and they are discarded.
    gui::test::CPromptAnswers answers;
    answers.pushButton(wxNO);
    ASSERT_EQ(app::test::importThroughTheMenu(frame, testdata::headSeriesFolder(), &answers), "");
    EXPECT_EQ(training(), STraining{});
    // The same voxels where the view shows them now.
    strokeSetUp();
    softStroke();
    EXPECT_TRUE(regionLabels() == softAlone);
}

TEST_F(StrokeHistoryTest, UndoAfterFilteringBringsBackNoLabelsOfTheUnfilteredVolume)
{
    importHead();
    strokeSetUp();
    boneStroke();
    softStroke();
    ASSERT_TRUE(labelled(regionLabels()));

    commandAndWait(CMainFrame::ID_ANISOTROPIC_FILTERING);
    const std::vector<std::uint16_t> filtered = regionLabels();
    EXPECT_FALSE(labelled(filtered));
    EXPECT_EQ(training(), STraining{});

    command(CMainFrame::ID_UNDO);
    EXPECT_TRUE(regionLabels() == filtered);
    command(CMainFrame::ID_UNDO);
    EXPECT_TRUE(regionLabels() == filtered);
    pumpFor(300);
    saveScreenshot("undo-after-filtering");
}

TEST_F(StrokeHistoryTest, ALoneStrokeOfEitherButtonLabelsTheBone)
{
    // The label marks bone whichever class has strokes: a lone bone stroke labels what
    // is like it, a lone stroke over other tissue what is unlike that tissue.
    importHead();
    strokeSetUp();
    struct SCase
    {
        const char* name;
        std::function<void()> stroke;
        const std::vector<osg::Vec3i>& traced;
        std::uint16_t tracedLabel;
    };
    const SCase cases[] = {{"bone stroke", [this] { boneStroke(); }, boneVoxels, 1},
                           {"soft-tissue stroke", [this] { softStroke(); }, softVoxels, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.stroke();
        {
            data::CObjectPtr<data::CRegionData> regions(
                storage().getEntry(data::Storage::RegionData));
            data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
            EXPECT_GT(labelShares(*v, *regions).bone, 0.8);
            for (const osg::Vec3i& p : c.traced)
                EXPECT_EQ(regions->get(p.x(), p.y(), p.z()), c.tracedLabel)
                    << p.x() << " " << p.y() << " " << p.z();
        }
        command(CMainFrame::ID_UNDO);
    }
}
