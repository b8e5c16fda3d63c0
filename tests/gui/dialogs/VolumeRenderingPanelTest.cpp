// The volume rendering panel beside a real 3D canvas: its controls set the renderer's
// parameters, its check box follows the renderer, and on the real head CT its MIP and
// shaded presets draw what they should.
#include "DialogTest.h"

#include "graph/vr/gl/HeadVolume.h"
#include "graph/vr/gl/VolumeSceneFixture.h"
#include "gui/dialogs/VolumeRenderingPanel.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cmath>

using namespace QsVR;
using Panel = CVolumeRenderingPanelv2;
using vrtest::SRect;

namespace
{
// Looks a child window up by id and downcasts it. A missing or wrongly typed window records a
// failure that names the id, but the function still returns null, so a caller that goes on to use
// the pointer needs its own ASSERT, as the slider loop has.
template <class T>
T* control(wxWindow* panel, int id)
{
    T* window = dynamic_cast<T*>(panel->FindWindow(id));
    EXPECT_NE(window, nullptr) << id;
    return window;
}

//! What GTK sends when a slider moves.
void moveSlider(wxWindow* panel, int id, int value)
{
    // Sets the value before sending the event, so a handler that reads the slider back sees the
    // new position. The event goes through the slider's own handler, and as a command event it
    // travels up to the panel the way a real move does.
    wxSlider* slider = control<wxSlider>(panel, id);
    slider->SetValue(value);
    wxCommandEvent event(wxEVT_SLIDER, id);
    event.SetEventObject(slider);
    event.SetInt(value);
    slider->GetEventHandler()->ProcessEvent(event);
}

void chooseItem(wxWindow* panel, int item)
{
    // Does the same for the lookup-table choice and also fills in the item's text. The
    // colour-table test below shows the table is picked by that name, not by the index.
    wxChoice* choice = control<wxChoice>(panel, Panel::ID_LOOKUP_TABLE);
    choice->SetSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, Panel::ID_LOOKUP_TABLE);
    event.SetEventObject(choice);
    event.SetInt(item);
    event.SetString(choice->GetString(item));
    choice->GetEventHandler()->ProcessEvent(event);
}

bool sameParameters(const SRenderParameters& a, const SRenderParameters& b)
{
    // Compares the raw bytes of the whole struct, so any field the panel writes differently counts
    // as a change, not only the ones a test names.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Puts a 360×300 canvas and the panel side by side in the fixture's frame. SetUp waits until the
// panel is really on screen, so later clicks and focus reach it. No renderer is attached here;
// each test decides when to call setRenderer.
class VolumeRenderingPanel : public vrtest::VolumeSceneFixture
{
protected:
    void SetUp() override
    {
        VolumeSceneFixture::SetUp();
        addCanvas(360, 300);
        panel = new Panel(frame);
        sizer->Add(panel, 0, wxEXPAND | wxALL, 4);
        ASSERT_TRUE(show());
        ASSERT_TRUE(gui::test::pumpUntil([&] { return panel->IsShownOnScreen(); }));
    }

    //! Runs the update-user-interface events as the idle time would.
    void updateUI() { frame->UpdateWindowUI(wxUPDATE_UI_RECURSE); }

    // Created as a child of the frame, so wxWidgets destroys it with the frame and the fixture
    // never deletes it.
    Panel* panel = nullptr;
};

}  // namespace

TEST_F(VolumeRenderingPanel, ControlsStartAsLaidOutAndSendNothing)
{
    // The snapshot is taken before attaching. Attaching the renderer and running the update-UI
    // pass must not push the panel's default slider positions into the renderer.
    const SRenderParameters before = renderer().getParameters();
    panel->setRenderer(&renderer());
    updateUI();
    EXPECT_TRUE(sameParameters(before, renderer().getParameters()));

    struct Slider
    {
        int id;
        int min, max, value;
    };
    // Ranges: quality runs from 0 to 3 and starts at 1, the six adjustment sliders are centred at
    // 0 in -100..100, and the cutting plane starts at the 75 end of -75..75.
    const Slider sliders[] = {
        {Panel::ID_QUALITY, 0, 3, 1},
        {Panel::ID_WIND_SHIFT, -100, 100, 0},
        {Panel::ID_WIND_WIDTH, -100, 100, 0},
        {Panel::ID_BRIGHTNESS, -100, 100, 0},
        {Panel::ID_CONTRAST, -100, 100, 0},
        {Panel::ID_SURF_TOLERANCE, -100, 100, 0},
        {Panel::ID_SURF_SHARPNESS, -100, 100, 0},
        {Panel::ID_CUTTING_PLANE, -75, 75, 75},
    };
    for (const Slider& s : sliders)
    {
        wxSlider* slider = control<wxSlider>(panel, s.id);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->GetMin(), s.min) << s.id;
        EXPECT_EQ(slider->GetMax(), s.max) << s.id;
        EXPECT_EQ(slider->GetValue(), s.value) << s.id;
    }
    EXPECT_TRUE(control<wxSlider>(panel, Panel::ID_CUTTING_PLANE)->HasFlag(wxSL_INVERSE));
    // Every label is shown whole.
    int labels = 0;
    // Looks only two levels down, at the panel's children (its boxes) and their children. Each
    // static text found must be at least its best width, so none is clipped, and exactly six are
    // expected at that depth.
    for (wxWindow* box : panel->GetChildren())
        for (wxWindow* child : box->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child))
            {
                ++labels;
                EXPECT_GE(text->GetSize().x, text->GetBestSize().x) << text->GetLabel();
            }
    EXPECT_EQ(labels, 6);
    EXPECT_FALSE(control<wxCheckBox>(panel, Panel::ID_ENABLE)->GetValue());
    EXPECT_EQ(control<wxCheckBox>(panel, Panel::ID_ENABLE)->GetLabel(), "Enable Volume Rendering");
    EXPECT_TRUE(control<wxRadioButton>(panel, Panel::ID_MODE_SURFACE)->GetValue());
    EXPECT_FALSE(control<wxRadioButton>(panel, Panel::ID_MODE_MIP)->GetValue());
    wxChoice* choice = control<wxChoice>(panel, Panel::ID_LOOKUP_TABLE);
    ASSERT_EQ(choice->GetCount(), 2u);
    EXPECT_EQ(choice->GetString(0), "Bone surface");
    EXPECT_EQ(choice->GetString(1), "Skin surface");
    EXPECT_EQ(choice->GetSelection(), 0);
    gui::test::saveScreenshot("volume_rendering_panel");
    {
        // A picture of the panel beside the test, for a person to look at.
        const wxSize size = panel->GetClientSize();
        // Copies the panel's on-screen pixels through a client DC into a bitmap. The bitmap must
        // be deselected from the memory DC before it is converted. The PNG handler is added only
        // when it is absent, because wxImage keeps one global handler list.
        wxBitmap bitmap(size);
        wxMemoryDC memory(bitmap);
        wxClientDC client(panel);
        memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
        memory.SelectObject(wxNullBitmap);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        bitmap.ConvertToImage().SaveFile("vrnode_panel.png", wxBITMAP_TYPE_PNG);
    }
}

TEST_F(VolumeRenderingPanel, ModeButtonsApplyTheirPresets)
{
    panel->setRenderer(&renderer());
    // One row per mode button: the mode it must set, the two names the choice must then offer,
    // which of them is selected, the table applied and the canvas clear colour.
    struct Case
    {
        int id;
        int mode;
        const char* items[2];
        int selected;
        int table;
        osg::Vec4 background;
    };
    // blueGrey as 8-bit values is 0.2×255 = 51 and 0.4×255 = 102, the BLUE_GREY background that
    // the head tests compare pixels against.
    const osg::Vec4 black(0, 0, 0, 1), blueGrey(0.2f, 0.2f, 0.4f, 1);
    // Surface last: it is the button already on, which gives no event.
    const Case cases[] = {
        {Panel::ID_MODE_MIP, VR_MODE_MIP, {"Soft tissues", "Bone tissues"}, 1, 1, black},
        {Panel::ID_MODE_SHADED, VR_MODE_SHADED, {"Transparent", "Air pockets"}, 0, 5, blueGrey},
        {Panel::ID_MODE_XRAY, VR_MODE_XRAY, {"Enhance soft", "Enhance hard"}, 1, 3, black},
        {Panel::ID_MODE_SURFACE, VR_MODE_SURFACE, {"Bone surface", "Skin surface"}, 0, 7, blueGrey},
    };
    wxChoice* choice = control<wxChoice>(panel, Panel::ID_LOOKUP_TABLE);
    for (const Case& c : cases)
    {
        ASSERT_TRUE(gui::test::clickWindow(control<wxRadioButton>(panel, c.id)));
        // The click reaches the panel through the event loop, so the test pumps until the mode
        // changes instead of reading it at once. Only after that are the table, the names and the
        // clear colour checked.
        EXPECT_TRUE(gui::test::pumpUntil([&] { return renderer().getParameters().mode == c.mode; }))
            << c.id;
        const SRenderParameters p = renderer().getParameters();
        EXPECT_EQ(p.lookupTable, c.table) << c.id;
        EXPECT_EQ(choice->GetString(0), c.items[0]) << c.id;
        EXPECT_EQ(choice->GetString(1), c.items[1]) << c.id;
        EXPECT_EQ(choice->GetSelection(), c.selected) << c.id;
        EXPECT_TRUE(choice->IsEnabled());
        EXPECT_EQ(window->getViewer()->getCamera()->getClearColor(), c.background) << c.id;
    }
}

TEST_F(VolumeRenderingPanel, ColourTableFollowsTheChosenName)
{
    panel->setRenderer(&renderer());
    struct Case
    {
        int modeButton;
        int item;
        int table;
    };
    // Each mode's two names map to their own tables. In shaded mode item 0 gives 5 and item 1
    // gives 4, so the index alone does not decide the table. The surface rows pick 1 and then 0,
    // leaving table 7 in force for the rename check below.
    const Case cases[] = {
        {Panel::ID_MODE_MIP, 0, 0},     {Panel::ID_MODE_MIP, 1, 1},
        {Panel::ID_MODE_SHADED, 0, 5},  {Panel::ID_MODE_SHADED, 1, 4},
        {Panel::ID_MODE_XRAY, 0, 2},    {Panel::ID_MODE_XRAY, 1, 3},
        {Panel::ID_MODE_SURFACE, 1, 6}, {Panel::ID_MODE_SURFACE, 0, 7},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(gui::test::clickWindow(control<wxRadioButton>(panel, c.modeButton)));
        chooseItem(panel, c.item);
        EXPECT_EQ(renderer().getParameters().lookupTable, c.table) << c.modeButton << " " << c.item;
    }
    // A text that names no table sets none.
    wxChoice* choice = control<wxChoice>(panel, Panel::ID_LOOKUP_TABLE);
    // After the rename, choosing item 0 leaves the table at 7, as the last row set it.
    // lookupTableOf gives -1 for "bone surface" although "Bone surface" is a list item, so the
    // name match is case-sensitive.
    choice->SetString(0, "Something else");
    chooseItem(panel, 0);
    EXPECT_EQ(renderer().getParameters().lookupTable, 7);
    EXPECT_EQ(Panel::lookupTableOf("bone surface"), -1);
}

TEST_F(VolumeRenderingPanel, SlidersSetTheRenderersParameters)
{
    panel->setRenderer(&renderer());
    // first and second are pointers to members, so one loop checks any pair of fields. Rows run in
    // order and sliders keep their positions. In these rows the input offset moves 0.002 per shift
    // step (-100 → -0.2, 25 → 0.05) and stays put while width takes the gain from 2 to 0. The
    // image offset is brightness/300 (30 → 0.1, -100 → -1/3) whatever the contrast.
    struct Case
    {
        int id;
        int value;
        float SRenderParameters::*first;
        float first_value;
        float SRenderParameters::*second;
        float second_value;
    };
    using P = SRenderParameters;
    // Each pair is read from both sliders: the earlier rows' positions count in the later.
    const Case cases[] = {
        {Panel::ID_WIND_WIDTH, 100, &P::inputGain, 2.0f, &P::inputOffset, 0.0f},
        {Panel::ID_WIND_SHIFT, -100, &P::inputGain, 2.0f, &P::inputOffset, -0.2f},
        {Panel::ID_WIND_WIDTH, -100, &P::inputGain, 0.0f, &P::inputOffset, -0.2f},
        {Panel::ID_WIND_SHIFT, 25, &P::inputGain, 0.0f, &P::inputOffset, 0.05f},
        {Panel::ID_BRIGHTNESS, 30, &P::imageOffset, 0.1f, &P::imageGain, 1.0f},
        {Panel::ID_CONTRAST, 100, &P::imageOffset, 0.1f, &P::imageGain, 8.0f},
        {Panel::ID_CONTRAST, -100, &P::imageOffset, 0.1f, &P::imageGain, 0.0f},
        {Panel::ID_CONTRAST, -50, &P::imageOffset, 0.1f, &P::imageGain, 0.125f},
        {Panel::ID_BRIGHTNESS, -100, &P::imageOffset, -1.0f / 3, &P::imageGain, 0.125f},
        {Panel::ID_SURF_TOLERANCE, -100, &P::surfaceScale, 1.0f, &P::surfaceExponent, 2.5f},
        {Panel::ID_SURF_SHARPNESS, 100, &P::surfaceScale, 1.0f, &P::surfaceExponent, 4.0f},
        {Panel::ID_SURF_TOLERANCE, 100, &P::surfaceScale, 29.0f, &P::surfaceExponent, 4.0f},
        {Panel::ID_SURF_SHARPNESS, 0, &P::surfaceScale, 29.0f, &P::surfaceExponent, 2.5f},
        {Panel::ID_CUTTING_PLANE, 0, &P::planeShift, 0.0f, &P::planeShift, 0.0f},
        {Panel::ID_CUTTING_PLANE, -75, &P::planeShift, -0.75f, &P::planeShift, -0.75f},
        {Panel::ID_CUTTING_PLANE, 33, &P::planeShift, 0.33f, &P::planeShift, 0.33f},
    };
    // Other readings from the rows: contrast 100, -50 and -100 give image gain 8, 0.125 and 0.
    // Tolerance -100 and 100 give surface scale 1 and 29. Sharpness 0 and 100 give exponent 2.5
    // and 4. The plane shift is the slider value over 100, so 33 → 0.33.
    for (const Case& c : cases)
    {
        moveSlider(panel, c.id, c.value);
        const SRenderParameters p = renderer().getParameters();
        EXPECT_FLOAT_EQ(p.*c.first, c.first_value) << c.id << " at " << c.value;
        EXPECT_FLOAT_EQ(p.*c.second, c.second_value) << c.id << " at " << c.value;
    }
    // Exactly the single-precision values, not merely near them.
    EXPECT_EQ(Panel::cuttingPlaneShift(33), 0.33f);
    // EXPECT_FLOAT_EQ in the loop allows four units in the last place. A helper that is off by one
    // unit passes there but fails these exact checks.
    EXPECT_EQ(Panel::imageAdjustment(-100, 100).first, -1.0f / 3.0f);

    // Quality is passed on as the slider value itself, checked at both ends of its range.
    moveSlider(panel, Panel::ID_QUALITY, 3);
    EXPECT_EQ(renderer().getParameters().quality, 3);
    moveSlider(panel, Panel::ID_QUALITY, 0);
    EXPECT_EQ(renderer().getParameters().quality, 0);
}

TEST_F(VolumeRenderingPanel, CuttingPlaneIsSentOnlyOnceTheSliderMoves)
{
    // The renderer is preset to 0.2 while the slider sits at 75. Attaching and updating the UI
    // must keep 0.2, because only an actual move sends the slider's position.
    renderer().setCuttingPlaneShift(0.2f);
    panel->setRenderer(&renderer());
    updateUI();
    EXPECT_FLOAT_EQ(renderer().getParameters().planeShift, 0.2f);
    // A key press on the focused slider moves it by one step.
    wxSlider* slider = control<wxSlider>(panel, Panel::ID_CUTTING_PLANE);
    // Simulated keys go to the focused window of the active frame, so the frame is raised and the
    // test waits for focus before pressing.
    frame->Raise();
    slider->SetFocus();
    ASSERT_TRUE(gui::test::pumpUntil([&] { return slider->HasFocus(); }));
    wxUIActionSimulator().Char(WXK_HOME);
    ASSERT_TRUE(gui::test::pumpUntil([&] { return slider->GetValue() != 75; }));
    // The test accepts any new position and checks only that the shift equals that value over 100.
    EXPECT_FLOAT_EQ(renderer().getParameters().planeShift, slider->GetValue() / 100.0f);
}

TEST_F(VolumeRenderingPanel, CheckBoxSwitchesTheRendererAndFollowsIt)
{
    wxCheckBox* box = control<wxCheckBox>(panel, Panel::ID_ENABLE);
    // Without a renderer nothing happens, and the box is left as it is.
    ASSERT_TRUE(gui::test::clickWindow(box));
    // With no renderer the box still toggles by itself. The slider move and the MIP click below
    // reach no renderer, so quality stays 1 and the mode stays surface.
    ASSERT_TRUE(gui::test::pumpUntil([&] { return box->GetValue(); }));
    updateUI();
    EXPECT_TRUE(box->GetValue());
    moveSlider(panel, Panel::ID_QUALITY, 3);
    ASSERT_TRUE(gui::test::clickWindow(control<wxRadioButton>(panel, Panel::ID_MODE_MIP)));
    EXPECT_EQ(renderer().getParameters().quality, 1);
    EXPECT_EQ(renderer().getParameters().mode, int(VR_MODE_SURFACE));
    // Sets the box back without an event, so the next click turns it on and that click's enable
    // reaches the renderer.
    box->SetValue(false);

    panel->setRenderer(&renderer());
    ASSERT_TRUE(gui::test::clickWindow(box));
    EXPECT_TRUE(gui::test::pumpUntil([&] { return renderer().isEnabled(); }));
    ASSERT_TRUE(gui::test::clickWindow(box));
    EXPECT_TRUE(gui::test::pumpUntil([&] { return !renderer().isEnabled(); }));

    // Switched from elsewhere (the menu command), the box follows.
    renderer().enable(true);
    updateUI();
    EXPECT_TRUE(box->GetValue());
    renderer().enable(false);
    updateUI();
    EXPECT_FALSE(box->GetValue());
}

namespace
{
//! The real head in data set 101, drawn through the panel.
class HeadThroughPanel : public VolumeRenderingPanel
{
protected:
    void SetUp() override
    {
        // The head is loaded before the base SetUp, so a missing volume stops the test before any
        // window is made.
        head = vrtest::headVolume();
        ASSERT_NE(head, nullptr) << "tools/make_head_series.py or the import failed "
                                    "(is invesalius-examples installed?)";
        VolumeRenderingPanel::SetUp();
        panel->setRenderer(&renderer());
        // Quality 2 is set before the volume is loaded, and rendering is then enabled through the
        // panel's own check box.
        moveSlider(panel, Panel::ID_QUALITY, 2);
        loadVolume(data::Storage::PatientData, *head);
        ASSERT_TRUE(gui::test::clickWindow(control<wxCheckBox>(panel, Panel::ID_ENABLE)));
        ASSERT_TRUE(renderer().isEnabled());
        ASSERT_TRUE(frameUntilUploaded(128));
        // The volume is centred on the origin, with half extents taken from the renderer's real
        // size. upper covers z from +0.1·h to h and lower from -h to -0.1·h. For example, with h =
        // 100 these are 10..100 and -100..-10, so the band around the cut lies in neither.
        const float h[3] = {renderer().getRealSizeX() / 2, renderer().getRealSizeY() / 2,
                            renderer().getRealSizeZ() / 2};
        volume = project({-h[0], -h[1], -h[2]}, {h[0], h[1], h[2]});
        upper = project({-h[0], -h[1], 0.1 * h[2]}, {h[0], h[1], h[2]});
        lower = project({-h[0], -h[1], -h[2]}, {h[0], h[1], -0.1 * h[2]});
    }

    //! Mean and spread of the brightness of the lit pixels inside r.
    struct SStats
    {
        double mean = 0, spread = 0, greyness = 0;
        int lit = 0;
    };
    // Takes the brightness v of each lit pixel as the mean of R, G and B. The rectangle is clamped
    // to the image, with inclusive edges. spread is √(E[v²] − mean²), floored at 0 against
    // rounding; for v = 100 and 200 that is √(25000 − 22500) = 50. greyness is the mean of |R −
    // B|. With no lit pixels all fields stay 0.
    static SStats stats(const osg::Image* image, const SRect& r, const int background[3])
    {
        SStats s;
        double sum = 0, squares = 0, chroma = 0;
        for (int y = std::max(0, r.y0); y <= std::min(image->t() - 1, r.y1); ++y)
            for (int x = std::max(0, r.x0); x <= std::min(image->s() - 1, r.x1); ++x)
            {
                if (!vrtest::isLit(image, x, y, background)) continue;
                const unsigned char* p = image->data(x, y);
                const double v = (p[0] + p[1] + p[2]) / 3.0;
                sum += v;
                squares += v * v;
                chroma += std::abs(p[0] - p[2]);
                ++s.lit;
            }
        if (s.lit == 0) return s;
        s.mean = sum / s.lit;
        s.spread = std::sqrt(std::max(0.0, squares / s.lit - s.mean * s.mean));
        s.greyness = chroma / s.lit;
        return s;
    }
    // Edges are inclusive, so x0 = 0 and x1 = 9 give a width of 10.
    static int area(const SRect& r) { return (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1); }

    const data::CDensityData* head = nullptr;
    SRect volume, upper, lower;
};

// Background colours for isLit. BLACK goes with the MIP preset and BLUE_GREY with the shaded one,
// matching the clear colours checked above.
const int BLACK[3] = {0, 0, 0};
const int BLUE_GREY[3] = {51, 51, 102};

}  // namespace

TEST_F(HeadThroughPanel, MipShowsTheBrightSkull)
{
    ASSERT_TRUE(gui::test::clickWindow(control<wxRadioButton>(panel, Panel::ID_MODE_MIP)));
    osg::ref_ptr<osg::Image> image = frameNow();
    gui::test::savePng(image.get(), "vrnode_head_mip.png");
    const SStats s = stats(image.get(), volume, BLACK);
    // The head fills a good part of its box; bone is near white, the table grey.
    EXPECT_GT(s.lit, area(volume) / 4);
    EXPECT_GT(s.mean, 90.0);
    EXPECT_LT(s.greyness, 3.0);
    // Dense bone and the fillings stand out of the rest of the head.
    std::vector<int> reds;
    for (int y = 0; y < image->t(); ++y)
        for (int x = 0; x < image->s(); ++x)
            if (vrtest::isLit(image.get(), x, y, BLACK)) reds.push_back(image->data(x, y)[0]);
    ASSERT_FALSE(reds.empty());
    std::sort(reds.begin(), reds.end());
    // Sorts the red values of every lit pixel in the frame. With 1000 lit pixels the median is
    // reds[500] and the 99th percentile is reds[990], which must exceed 1.3 × the median.
    const int median = reds[reds.size() / 2];
    EXPECT_GT(reds[reds.size() * 99 / 100], 1.3 * median) << median;
    EXPECT_GT(reds.back(), 200);
    EXPECT_EQ(vrtest::litOutside(image.get(), volume.grown(3), BLACK), 0);
}

TEST_F(HeadThroughPanel, ShadedShowsSurfacesAndTheCutRemovesTheUpperHalf)
{
    ASSERT_TRUE(gui::test::clickWindow(control<wxRadioButton>(panel, Panel::ID_MODE_SHADED)));
    osg::ref_ptr<osg::Image> image = frameNow();
    gui::test::savePng(image.get(), "vrnode_head_shaded.png");
    const SStats whole = stats(image.get(), volume, BLUE_GREY);
    EXPECT_GT(whole.lit, area(volume) / 4);
    // Lit surfaces: bright and dark parts, not one flat colour.
    EXPECT_GT(whole.spread, 15.0);
    EXPECT_EQ(vrtest::litOutside(image.get(), volume.grown(3), BLUE_GREY), 0);
    const SStats upperBefore = stats(image.get(), upper, BLUE_GREY);
    const SStats lowerBefore = stats(image.get(), lower, BLUE_GREY);
    ASSERT_GT(upperBefore.lit, area(upper) / 4);

    // Moving the plane to 0 must leave the upper box with under a twentieth of its lit pixels, for
    // example fewer than 500 from 10000, while the lower box keeps at least nine tenths.
    moveSlider(panel, Panel::ID_CUTTING_PLANE, 0);
    image = frameNow();
    gui::test::savePng(image.get(), "vrnode_head_shaded_cut.png");
    const SStats upperAfter = stats(image.get(), upper, BLUE_GREY);
    const SStats lowerAfter = stats(image.get(), lower, BLUE_GREY);
    EXPECT_LT(upperAfter.lit, upperBefore.lit / 20);
    EXPECT_GT(lowerAfter.lit, lowerBefore.lit * 9 / 10);
}
