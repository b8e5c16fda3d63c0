// The slice views show where the other two slices cut them at every slice, the first and
// the last included: the real frame under Xvfb on the head series, read back from the
// views' pixels.
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "HeadFrameFixture.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/scene/AppMode.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace gui::test;

namespace
{
using data::storage;

//! Pixels of one colour in the image.
int countColour(const osg::Image* image, const SRgb& colour)
{
    // Adds up, over each of the image's s() by t() pixels, whatever isColour gives for that pixel
    // against the colour's three channels.
    int n = 0;
    for (int y = 0; y < image->t(); ++y)
        for (int x = 0; x < image->s(); ++x)
            n += isColour(pixelAt(image, x, y), colour.r, colour.g, colour.b);
    return n;
}

// The frame colours of the axial, coronal and sagittal slices.
const SRgb AXIAL_BLUE{0, 0, 255}, CORONAL_GREEN{0, 255, 0}, SAGITTAL_RED{255, 0, 0};

// Builds on HeadFrameFixture, which provides the frame used here, and keeps its own event loop
// active for the whole test, so every pump runs inside that loop.
class SliceLinesTest : public app::test::HeadFrameFixture
{
protected:
    void TearDown() override
    {
        HeadFrameFixture::TearDown();
        storage().resetAll();
    }
    //! The view's canvas on screen, its tab in front.
    OSGwxCanvas* bringUp(int commandId, int page, int view)
    {
        CAuiNotebookExt* notebook = frame->getNotebook();
        if (!notebook->isPageShown(page)) command(commandId);
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        if (!canvas->IsShownOnScreen()) notebook->SetSelection(notebook->GetPageIndex(canvas));
        EXPECT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        return canvas;
    }

    wxEventLoop loop;
    // Declared after loop, so the activator is destroyed first and the loop is no longer active by
    // the time it is destroyed.
    wxEventLoopActivator active{&loop};
};

TEST_F(SliceLinesTest, EachSliceViewShowsTheOtherSlicesAtItsFirstAndLastSlice)
{
    // The pointer lives only inside this block, so it is released before any slice is moved. The
    // sizes are x, y, z, and axial slices run along z, so the axial view gets size[2] slices.
    int size[3] = {0, 0, 0};
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        size[0] = v->getXSize();
        size[1] = v->getYSize();
        size[2] = v->getZSize();
    }
    struct SView
    {
        const char* name;
        int command, page, view;
        std::function<void(int)> moveOwnSlice;
        int slices;
        SRgb lines[2];
    };
    const SView views[] = {
        {"axial",
         CMainFrame::ID_SHOW_AXIAL_VIEW,
         CMainFrame::PAGE_AXIAL_VIEW,
         1,
         [](int i) { SetSliceXYPositionSignal::getInstance()->invoke(i); },
         size[2],
         {CORONAL_GREEN, SAGITTAL_RED}},
        {"coronal",
         CMainFrame::ID_SHOW_CORONAL_VIEW,
         CMainFrame::PAGE_CORONAL_VIEW,
         2,
         [](int i) { SetSliceXZPositionSignal::getInstance()->invoke(i); },
         size[1],
         {AXIAL_BLUE, SAGITTAL_RED}},
        {"sagittal",
         CMainFrame::ID_SHOW_SAGITTAL_VIEW,
         CMainFrame::PAGE_SAGITTAL_VIEW,
         3,
         [](int i) { SetSliceYZPositionSignal::getInstance()->invoke(i); },
         size[0],
         {AXIAL_BLUE, CORONAL_GREEN}},
    };
    for (const SView& v : views)
    {
        SCOPED_TRACE(v.name);
        // The other slices through the middle, where their lines cross the whole image.
        for (const SView& other : views) other.moveOwnSlice(other.slices / 2);
        OSGwxCanvas* canvas = bringUp(v.command, v.page, v.view);
        // Moves the view's own slice, lets the frame redraw, saves the grab as e.g.
        // slice-lines-coronal-0.png, and counts the two line colours. An invalid grab gives (0,
        // 0), so the checks that follow fail too.
        const auto linePixels = [&](int slice)
        {
            v.moveOwnSlice(slice);
            pumpFor(100);
            osg::ref_ptr<osg::Image> image = grabFrame(canvas);
            EXPECT_TRUE(image.valid());
            if (!image.valid()) return std::make_pair(0, 0);
            savePng(image.get(),
                    std::string("slice-lines-") + v.name + "-" + std::to_string(slice) + ".png");
            return std::make_pair(countColour(image.get(), v.lines[0]),
                                  countColour(image.get(), v.lines[1]));
        };
        const auto middle = linePixels(v.slices / 2);
        // More than 100 pixels per line at the middle keeps the 90% bounds below from being met by
        // a handful of stray pixels.
        ASSERT_GT(middle.first, 100);
        ASSERT_GT(middle.second, 100);
        // The first slice, 0, and the last, slices - 1: the two ends the test is about.
        for (int slice : {0, v.slices - 1})
        {
            SCOPED_TRACE(slice);
            const auto seen = linePixels(slice);
            // Integer division rounds down: a middle count of 415 asks for at least 373 pixels at
            // each end.
            EXPECT_GE(seen.first, middle.first * 9 / 10);
            EXPECT_GE(seen.second, middle.second * 9 / 10);
        }
    }
}

}  // namespace
