/*
 * Tests the overlay widgets: the information box's patient lines taken from the PatientData entry,
 * the orientation box's letters for several option sets, and the ruler's choice of tick spacing
 * and label. It also tests the ruler's tick vertices and a ruler drawn in real canvases, where
 * pixel scans locate its main line and long ticks. The fixture loads the program fonts, and after
 * each test it sets every patient field back to empty.
 */
#include "graph/canvas/CanvasFixture.h"
#include "WidgetTestSupport.h"

#include "graph/scene/SceneWidgets.h"
#include "graph/scene/WidgetOverlay.h"

#include "data/volume/DensityData.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorageIds.h"
#include "image/DicomSlice.h"

#include <cmath>

using gui::test::pixelAt;
using scene::CRulerWidget;
using scene::test::CanvasFixture;
using scene::test::updateOnce;

namespace
{
//! Gives entry 101 the patient description of a DICOM slice.
void setPatient(const std::string& modality, const std::string& name, const std::string& id,
                const std::string& date, const std::string& time)
{
    // The fields go through a DICOM slice because the density volume takes its description from
    // one.
    tvk::img::CDicomSlice slice;
    slice.setModality(modality);
    slice.setPatientName(name);
    slice.setPatientId(id);
    slice.setCreationDate(date);
    slice.setCreationTime(time);
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    {
        data::CObjectPtr<data::CDensityData> density(storage->getEntry(data::Storage::PatientData));
        density->setDicomInfo(slice);
    }
    // The invalidation lets observers of the entry, such as the information box, pick up the new
    // description.
    storage->invalidate(storage->getEntry(data::Storage::PatientData).entry);
}

class SceneWidgetsTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        scene::test::useProgramFonts();
    }
    void TearDown() override
    {
        // Empty fields leave the shared storage as later tests expect.
        setPatient("", "", "", "", "");
        CanvasFixture::TearDown();
    }
};

//! The yellow of the widgets' default text and line colour (0.95, 0.95, 0).
bool isWidgetYellow(const gui::test::SRgb& p) { return p.r > 180 && p.g > 180 && p.b < 80; }
}  // namespace

TEST_F(SceneWidgetsTest, TheInformationBoxShowsThePatientLines)
{
    osg::ref_ptr<scene::CSceneInfoWidget> box = new scene::CSceneInfoWidget(nullptr);
    EXPECT_EQ(box->getLine(0), "No data");
    EXPECT_EQ(box->getLine(1), "");
    struct SCase
    {
        const char* modality;
        const char* name;
        const char* id;
        const char* date;
        const char* time;
        const char* lines[3];
    };
    // An empty name gives "Anonymous patient" whatever the modality. The third line appears only
    // when there is a date, and then always as date, a comma and the time, even if the time is
    // empty.
    const SCase cases[] = {
        {"", "", "", "", "", {"Anonymous patient", "", ""}},
        {"CT", "Doe^Jane", "P-0042", "", "101500", {"CT, Doe^Jane", "P-0042", ""}},
        {"CT",
         "Doe^Jane",
         "P-0042",
         "20240102",
         "101500",
         {"CT, Doe^Jane", "P-0042", "20240102, 101500"}},
        {"MR", "", "P-7", "20240102", "", {"Anonymous patient", "P-7", "20240102, "}},
    };
    for (const SCase& c : cases)
    {
        setPatient(c.modality, c.name, c.id, c.date, c.time);
        // The box reads the new description only in an update, so each case runs one before
        // checking.
        updateOnce(box.get());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(box->getLine(i), c.lines[i]) << c.name << " " << i;
    }
}

TEST_F(SceneWidgetsTest, EachViewsOrientationBoxShowsItsLetters)
{
    struct SCase
    {
        const char* view;
        int options;
        const char* letters;
    };
    for (const SCase c :
         {SCase{"axial", 31, "LP"}, SCase{"coronal", 47, "LS"}, SCase{"sagittal", 55, "PS"},
          SCase{"3D", 123, "LPS"}, SCase{"none", 7, ""}})
    {
        // Built without a canvas, 100 by 100 and with an identity matrix, so only the options
        // decide the letters.
        osg::ref_ptr<scene::CSceneOrientationWidget> box = new scene::CSceneOrientationWidget(
            nullptr, 100, 100, osg::Matrix::identity(), c.options);
        EXPECT_EQ(box->getLetters(), c.letters) << c.view;
        EXPECT_EQ(box->getAxesGroup()->getNumChildren(), 4u) << c.view;  // three axes, preview
    }
}

TEST(RulerScale, TicksArePowersOfTenOfMillimetresThreeToThirtyPixelsApart)
{
    struct SCase
    {
        double mmPerPixel;
        float spacing;
        float pixelsPerTick;
        const char* label;
    };
    // The spacing is a power of ten in millimetres, giving between about 3.16 and 31.7 pixels per
    // tick. At 0.0316 mm per pixel, 0.01 mm would be 0.316 pixels, so 0.1 mm is taken, which is
    // 3.1646 pixels. At 2.0 mm per pixel, 1 mm would be half a pixel, so 10 mm is taken, which is
    // 5 pixels.
    const SCase cases[] = {
        {0.1, 1.0f, 10.0f, "1mm"},  {0.5, 10.0f, 20.0f, "10mm"},   {0.0316, 0.1f, 3.1646f, "0.1mm"},
        {2.0, 10.0f, 5.0f, "10mm"}, {4.0, 100.0f, 25.0f, "100mm"}, {0.01, 0.1f, 10.0f, "0.1mm"},
    };
    for (const SCase& c : cases)
    {
        float spacing = 0, pixels = 0;
        CRulerWidget::scaleFor(c.mmPerPixel, spacing, pixels);
        EXPECT_FLOAT_EQ(spacing, c.spacing) << c.mmPerPixel;
        EXPECT_NEAR(pixels, c.pixelsPerTick, 1e-3) << c.mmPerPixel;
        EXPECT_GE(pixels, 3.16f) << c.mmPerPixel;
        EXPECT_LE(pixels, 31.7f) << c.mmPerPixel;
        EXPECT_EQ(CRulerWidget::labelFor(spacing), c.label) << c.mmPerPixel;
    }
}

TEST_F(SceneWidgetsTest, TheScaleHasOneLongTickInTenAndNothingWhereNoRoomIsLeft)
{
    osg::ref_ptr<CRulerWidget> ruler = new CRulerWidget(nullptr, 60, 400);
    struct SCase
    {
        int height;
        float pixelsPerTick;
        std::size_t vertices;
    };
    const SCase cases[] = {
        {368, 10.0f, 74},                   // 36 ticks and the main line
        {9, 10.0f, 2},                      // the main line only
        {0, 10.0f, 0},    {-20, 10.0f, 0},  // a view lower than the margins
        {100, 0.0f, 2},                     // no scale known yet
    };
    for (const SCase& c : cases)
    {
        // 368 pixels at 10 per tick give 36 ticks, or 72 vertices, plus 2 for the main line. At 9
        // pixels there is room for no tick, a height of 0 or less draws nothing, and 0 pixels per
        // tick leaves only the main line.
        ruler->rebuildTicks(15, c.height, c.pixelsPerTick);
        ASSERT_EQ(ruler->getVertices()->size(), c.vertices) << c.height;
        EXPECT_EQ(ruler->getPrimitive()->getCount(), static_cast<GLsizei>(c.vertices)) << c.height;
        // The primitive's count never goes negative, even for a negative height.
        EXPECT_GE(ruler->getPrimitive()->getCount(), 0) << c.height;
    }
    ruler->rebuildTicks(15, 368, 10.0f);
    const osg::Vec3Array& v = *ruler->getVertices();
    // The main line runs at x 15 over the whole height, centred on 0: half of 368 each way.
    EXPECT_EQ(v[0], osg::Vec3(15, -184, 0));
    EXPECT_EQ(v[1], osg::Vec3(15, 184, 0));
    for (int tick = 0; tick < 36; ++tick)
    {
        const osg::Vec3& start = v[2 + 2 * tick];
        const osg::Vec3& end = v[3 + 2 * tick];
        // Ticks start at the top and step down by the pixels per tick. Every tenth tick ends at x
        // 0, which is long; the others end at 7.5, half as far from the line.
        EXPECT_FLOAT_EQ(start.y(), 184.0f - 10.0f * tick);
        EXPECT_FLOAT_EQ(end.x(), tick % 10 == 0 ? 0.0f : 7.5f) << tick;
    }
}

TEST_F(SceneWidgetsTest, TheRulerFollowsTheZoomOfARealView)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(300, 400);
    ASSERT_TRUE(show());
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(
        scene::test::makeFacingRectangle(-1, -1, 1, 1, 0, osg::Vec4(0.1f, 0.1f, 0.1f, 1)).get());
    osg::ref_ptr<scene::CWidgetOverlayNode> overlay = new scene::CWidgetOverlayNode(canvas);
    osg::ref_ptr<CRulerWidget> ruler = new CRulerWidget(canvas, 60, 400);
    ASSERT_TRUE(overlay->addWindow(ruler.get()));
    ruler->attachToWindowManager(overlay->getWindowManager());
    ASSERT_TRUE(overlay->addWindow(new scene::CSceneInfoWidget(canvas)));
    root->addChild(overlay.get());
    canvas->setBackgroundColour(osg::Vec4(0, 0, 0, 1));
    canvas->setScene(root.get());
    EXPECT_EQ(ruler->getLabelText(), "[mm]");

    osg::Camera* camera = canvas->getViewer()->getCamera();
    // With a fixed policy the canvas keeps the projection set below instead of replacing it for
    // the window size.
    camera->setProjectionResizePolicy(osg::Camera::FIXED);
    struct SCase
    {
        double mmPerPixel;
        const char* label;
        float pixelsPerTick;
    };
    for (const SCase c :
         {SCase{0.1, "1mm", 10.0f}, SCase{0.5, "10mm", 20.0f}, SCase{0.0316, "0.1mm", 3.1646f}})
    {
        // 300 by 400 pixels times mmPerPixel in scene units, so one pixel covers mmPerPixel. At
        // 0.5 that is 10 mm spacing and 20 pixels per tick.
        camera->setProjectionMatrixAsOrtho(-150 * c.mmPerPixel, 150 * c.mmPerPixel,
                                           -200 * c.mmPerPixel, 200 * c.mmPerPixel, -100, 100);
        osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
        ASSERT_TRUE(image.valid());
        EXPECT_EQ(ruler->getLabelText(), c.label) << c.mmPerPixel;
        EXPECT_NEAR(ruler->getPixelsPerTick(), c.pixelsPerTick, 1e-3) << c.mmPerPixel;
        if (c.mmPerPixel == 0.1) gui::test::savePng(image.get(), "ruler_widgets.png");

        // The main line stands near the right edge over the view's height less the
        // label and the margins, centred on the scale area.
        int lineX = -1;
        // Scans from the right edge leftwards; the first column with more than 200 yellow rows is
        // taken as the main line.
        for (int x = 299; x > 240 && lineX < 0; --x)
        {
            int run = 0;
            for (int y = 0; y < 400; ++y) run += isWidgetYellow(pixelAt(image.get(), x, y)) ? 1 : 0;
            if (run > 200) lineX = x;
        }
        ASSERT_GE(lineX, 0) << c.mmPerPixel;
        EXPECT_GE(lineX, 280) << c.mmPerPixel;
        int top = 0, bottom = 399;
        while (top < 400 && !isWidgetYellow(pixelAt(image.get(), lineX, top))) ++top;
        while (bottom > 0 && !isWidgetYellow(pixelAt(image.get(), lineX, bottom))) --bottom;
        // The label takes 10 to 30 pixels of a 16-pixel font.
        const int length = bottom - top + 1;
        EXPECT_GE(length, 400 - 16 - 30) << c.mmPerPixel;
        EXPECT_LE(length, 400 - 16 - 10) << c.mmPerPixel;
        // Centred half a margin below the middle of the area above the label.
        EXPECT_NEAR(0.5 * (top + bottom), 196 - 0.5 * (384 - length), 3) << c.mmPerPixel;

        // Long ticks, every tenth, lie ten spacings apart on the screen; a smoothed
        // line between two rows lights both at part strength.
        const int longX = lineX - 12;
        std::vector<double> longTicks;
        // The column 12 pixels left of the line is reached only by long ticks. Each run of lit
        // rows counts as one tick, placed at the middle of the run.
        int runStart = -1;
        for (int y = std::max(top - 3, 0); y <= bottom + 1; ++y)
        {
            const gui::test::SRgb p = pixelAt(image.get(), longX, y);
            // Red without blue still matches yellow at part strength, where strict widget yellow
            // would miss the smoothed rows.
            const bool lit = p.r > 60 && p.b < 60;
            if (lit && runStart < 0) runStart = y;
            if (!lit && runStart >= 0)
            {
                longTicks.push_back(0.5 * (runStart + y - 1));
                runStart = -1;
            }
        }
        ASSERT_GE(longTicks.size(), 2u) << c.mmPerPixel;
        for (std::size_t i = 1; i < longTicks.size(); ++i)
            EXPECT_NEAR(longTicks[i] - longTicks[i - 1], 10 * c.pixelsPerTick, 1.5)
                << c.mmPerPixel << " " << i;
        EXPECT_NEAR(longTicks[0], top, 2) << c.mmPerPixel;  // the top tick is a long one
    }
}

TEST_F(SceneWidgetsTest, ARulerInAViewLowerThanItsMarginsDrawsNoScale)
{
    // A 24-pixel-high canvas gives the ruler too little height for its margins, the same case the
    // tick table covers with heights of 0 and below.
    OSGwxCanvas* canvas = add<OSGwxCanvas>(200, 24);
    ASSERT_TRUE(show());
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<scene::CWidgetOverlayNode> overlay = new scene::CWidgetOverlayNode(canvas);
    osg::ref_ptr<CRulerWidget> ruler = new CRulerWidget(canvas, 60, 400);
    ASSERT_TRUE(overlay->addWindow(ruler.get()));
    ruler->attachToWindowManager(overlay->getWindowManager());
    root->addChild(overlay.get());
    canvas->setScene(root.get());
    ASSERT_TRUE(gui::test::grabFrame(canvas).valid());
    EXPECT_EQ(ruler->getPrimitive()->getCount(), 0);
    EXPECT_TRUE(ruler->getVertices()->empty());
}
