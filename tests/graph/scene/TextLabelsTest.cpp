/*
 * Tests for the text labels drawn over a scene: a bare label's defaults and rebuild, a label
 * placed inside a HUD node through a placer child, and the implant labels node that is expected to
 * show one label per used implant slot from the data storage. The fixture frees every implant slot
 * before and after each test. Tests then fill slots with useSlot, announce the change with
 * implantsChanged, and read the labels back through labelTexts. Some cases run one update
 * traversal with updateOnce before checking; others draw a real canvas and count bright pixels
 * near the projected label anchor.
 */
#include "graph/canvas/CanvasFixture.h"
#include "WidgetTestSupport.h"

#include "graph/scene/TextLabels.h"

#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/StorageIds.h"

#include <osgText/Font>

using scene::test::CanvasFixture;
using scene::test::updateOnce;

namespace
{
//! Implant slots with nothing in them, ready for a test to fill some.
class TextLabelsTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        // SetUp runs before every test, but the implant entries are registered with the storable
        // factory only once per process through this static initialiser; the flag exists only to
        // hold that one-time call.
        static const bool registered = []
        {
            data::registerImplantEntries(*data::CStorableFactory::getInstance());
            return true;
        }();
        (void)registered;
        scene::test::useProgramFonts();
        // Every slot is freed with id -1 so each test starts with no labels. useSlot calls no
        // invalidation itself, so the single implantsChanged afterwards is what announces the
        // change.
        for (int slot = 0; slot < data::Storage::IMPLANT_SLOTS; ++slot) useSlot(slot, -1, 0, {});
        implantsChanged();
    }
    void TearDown() override
    {
        // Slots are freed again so that later tests do not inherit implants placed here.
        for (int slot = 0; slot < data::Storage::IMPLANT_SLOTS; ++slot) useSlot(slot, -1, 0, {});
        implantsChanged();
        CanvasFixture::TearDown();
    }

    //! Puts an implant of the number and length, standing along +z at entry, into slot
    //! (id -1 frees it).
    static void useSlot(int slot, int id, int number, const osg::Vec3d& entry, float length = 10)
    {
        // The slot's implant lives at storage id Implant + slot, so slot must lie in 0 to
        // IMPLANT_SLOTS - 1. The type descriptor is edited as a local copy and written back with
        // setType.
        data::CObjectPtr<data::CImplant> implant(
            data::CDataStorage::getInstance()->getEntry(data::Storage::Implant + slot));
        implant->setSlotId(id);
        implant->setNumber(number);
        // The placement is only a translation, so the implant axis keeps pointing along +z from
        // the entry point. For example, entry (10,0,0) with length 12 puts the middle of the axis
        // at (10,0,6), which the slot-labels test checks.
        implant->setPlacement(osg::Matrixd::translate(entry));
        data::CImplantTypeDescriptor type = implant->getType();
        type.length = length;
        implant->setType(type);
    }
    static void implantsChanged()
    {
        data::CDataStorage* storage = data::CDataStorage::getInstance();
        // Invalidating the AllImplants entry is what tells label nodes that implant data changed;
        // the tests expect them to react either at once or at their next update.
        storage->invalidate(storage->getEntry(data::Storage::AllImplants).entry);
    }

    //! The texts of the node's labels in child order.
    static std::vector<std::string> labelTexts(const osg::CHUDSceneNode* node)
    {
        std::vector<std::string> texts;
        for (unsigned i = 0; i < node->getNumChildren(); ++i)
        {
            // A child that is not a placer, or a placer whose label is not a text label, is listed
            // as "?". That makes a wrong node type fail the comparison visibly instead of being
            // skipped.
            const auto* placer = dynamic_cast<const osg::CLabelPlacer*>(node->getChild(i));
            const auto* label =
                placer ? dynamic_cast<const osg::CTextLabel*>(placer->getLabel()) : nullptr;
            texts.push_back(label ? label->getText() : "?");
        }
        return texts;
    }
};
}  // namespace

TEST_F(TextLabelsTest, ANewLabelShowsItsDefaultsInTheMeasurementFont)
{
    osg::ref_ptr<osg::CTextLabel> label = new osg::CTextLabel;
    // No drawable exists until rebuild is called. The checks after it pin the defaults: the
    // "Label" text, white colour, height 12 in screen coordinates, no backdrop, auto-rotation and
    // a font file found through the program fonts path.
    EXPECT_EQ(label->getTextDrawable(), nullptr);
    label->rebuild();
    const osgText::Text* text = label->getTextDrawable();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(label->getNumDrawables(), 1u);
    EXPECT_EQ(text->getText().createUTF8EncodedString(), "Label");
    EXPECT_EQ(text->getColor(), osg::Vec4(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(text->getCharacterHeight(), 12.0f);
    EXPECT_EQ(text->getCharacterSizeMode(), osgText::Text::SCREEN_COORDS);
    EXPECT_EQ(text->getBackdropType(), osgText::Text::NONE);
    EXPECT_TRUE(text->getAutoRotateToScreen());
    ASSERT_NE(text->getFont(), nullptr);
    EXPECT_NE(text->getFont()->getFileName().find("arial.ttf"), std::string::npos)
        << text->getFont()->getFileName();

    // A rebuild replaces the drawable and keeps the settings.
    label->setText("7");
    label->rebuild();
    EXPECT_EQ(label->getNumDrawables(), 1u);
    // rebuild makes a new text drawable rather than changing the old one, so a pointer taken
    // before a rebuild no longer refers to the label's drawable. The count stays at one, so the
    // old drawable is removed.
    EXPECT_NE(label->getTextDrawable(), text);
    EXPECT_EQ(label->getTextDrawable()->getText().createUTF8EncodedString(), "7");
}

TEST_F(TextLabelsTest, ALabelInAHudNodeStandsAtItsPositionOnce)
{
    osg::ref_ptr<osg::CHUDSceneNode> hud = new osg::CHUDSceneNode;
    // A null label is ignored and adds no placer child.
    hud->addLabel(nullptr);
    EXPECT_EQ(hud->getNumChildren(), 0u);

    const osg::Vec3f at(5, 20, 0);
    osg::ref_ptr<osg::CTextLabel> label = osg::createImplantLabel("3", at);
    ASSERT_TRUE(label.valid());
    hud->addLabel(label.get());
    ASSERT_EQ(hud->getNumChildren(), 1u);
    const auto* placer = dynamic_cast<const osg::CLabelPlacer*>(hud->getChild(0));
    ASSERT_NE(placer, nullptr);
    // The anchor is the drawable's position carried through the placer's matrix. It must equal the
    // label position exactly, so the position is applied in only one of the two and not in both.
    const osg::Vec3 anchor = label->getTextDrawable()->getPosition() * placer->getMatrix();
    EXPECT_EQ(anchor, at);

    // Moving the label moves its text, still once.
    label->setPosition(osg::Vec3f(1, 2, 3));
    EXPECT_EQ(label->getTextDrawable()->getPosition() * placer->getMatrix(), osg::Vec3(1, 2, 3));

    // An empty number gives no label at all. Implant labels use an outline backdrop and a
    // character height of 40, unlike the plain label defaults.
    EXPECT_EQ(osg::createImplantLabel("", at), nullptr);
    EXPECT_EQ(label->getTextDrawable()->getBackdropType(), osgText::Text::OUTLINE);
    EXPECT_FLOAT_EQ(label->getTextDrawable()->getCharacterHeight(), 40.0f);
}

TEST_F(TextLabelsTest, OnlyUsedSlotsGetLabelsAtTheMiddleOfTheirAxis)
{
    useSlot(3, 3, 14, {10, 0, 0}, 12);
    useSlot(7, 7, 25, {0, 5, 0}, 8);
    implantsChanged();
    // Labels are listed in slot order, so slot 3 (number 14) comes before slot 7 (number 25). The
    // constructor already builds them before any update has run.
    osg::ref_ptr<osg::CImplantLabelsNode> node = new osg::CImplantLabelsNode(nullptr, true, true);
    EXPECT_EQ(labelTexts(node.get()), (std::vector<std::string>{"14", "25"}));
    updateOnce(node.get());  // a new observer updates once: the same labels again
    ASSERT_EQ(labelTexts(node.get()), (std::vector<std::string>{"14", "25"}));
    const auto* first = dynamic_cast<const osg::CTextLabel*>(
        dynamic_cast<const osg::CLabelPlacer*>(node->getChild(0))->getLabel());
    // Slot 3's entry (10,0,0) plus half of its length 12 along +z gives (10,0,6).
    EXPECT_EQ(first->getPosition(), osg::Vec3f(10, 0, 6));

    struct SStep
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> texts;
    };
    // Each step changes the data or the show flag, runs one update and expects the labels in slot
    // order. While the labels are hidden a change still counts: showing them again lists slot 9's
    // new label, 31.
    const SStep steps[] = {
        {"slot 0 used",
         [&]
         {
             useSlot(0, 0, 11, {});
             implantsChanged();
         },
         {"11", "14", "25"}},
        {"slot 3 freed",
         [&]
         {
             useSlot(3, -1, 0, {});
             implantsChanged();
         },
         {"11", "25"}},
        {"hidden by the command",
         [] { ShowImplantLabelsSignal::getInstance()->invoke(false); },
         {}},
        {"a change while hidden",
         [&]
         {
             useSlot(9, 9, 31, {});
             implantsChanged();
         },
         {}},
        {"shown again",
         [] { ShowImplantLabelsSignal::getInstance()->invoke(true); },
         {"11", "25", "31"}},
    };
    for (const SStep& s : steps)
    {
        s.change();
        updateOnce(node.get());
        EXPECT_EQ(labelTexts(node.get()), s.texts) << s.what;
    }
}

TEST_F(TextLabelsTest, TheShowCommandActsAtOnceAndReachesNoDestroyedNode)
{
    useSlot(2, 2, 5, {});
    implantsChanged();
    OSGwxCanvas* canvas = add<OSGwxCanvas>(100, 100);
    ASSERT_TRUE(show());
    osg::observer_ptr<osg::CImplantLabelsNode> watched;
    {
        osg::ref_ptr<osg::CImplantLabelsNode> node =
            new osg::CImplantLabelsNode(canvas, true, false);
        watched = node.get();
        EXPECT_EQ(node->getNumChildren(), 0u);
        ASSERT_TRUE(drawNow(canvas));
        // The signal is handled synchronously: the label exists and a redraw is requested before
        // any frame is drawn.
        ShowImplantLabelsSignal::getInstance()->invoke(true);
        EXPECT_EQ(node->getNumChildren(), 1u);  // without waiting for a frame
        EXPECT_TRUE(canvas->isRedrawRequested());
    }
    // Once its only reference goes the node is destroyed, so it must have left the signal; the
    // invoke below then has no receiver.
    EXPECT_FALSE(watched.valid());
    ShowImplantLabelsSignal::getInstance()->invoke(false);  // nobody left to call
}

TEST_F(TextLabelsTest, ImplantNumbersStandOverTheViewOnlyForUsedSlots)
{
    OSGwxCanvas* canvas = add<OSGwxCanvas>(300, 300);
    ASSERT_TRUE(show());
    canvas->setBackgroundColour(osg::Vec4(0, 0, 0.4f, 1));
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(
        scene::test::makeFacingRectangle(-40, -40, 40, 40, 0, osg::Vec4(0, 0, 0.4f, 1)).get());
    osg::ref_ptr<osg::CImplantLabelsNode> labels = new osg::CImplantLabelsNode(canvas, true, true);
    root->addChild(labels.get());
    canvas->setScene(root.get());
    ASSERT_TRUE(drawNow(canvas));

    // The number's anchor on the screen, y from the top.
    const auto onScreen = [canvas](const osg::Vec3& p)
    {
        const osg::Camera* camera = canvas->getViewer()->getCamera();
        const osg::Vec3 w = p * camera->getViewMatrix() * camera->getProjectionMatrix() *
                            camera->getViewport()->computeWindowMatrix();
        return osg::Vec2(w.x(), camera->getViewport()->height() - w.y());
    };
    // Counts near-white pixels in an 80x80 box around the point, clipped to the 300x300 canvas.
    // The background and rectangle are dark blue, so only label text can be white.
    const auto whiteNear = [](const osg::Image* image, const osg::Vec2& at)
    {
        int n = 0;
        for (int y = static_cast<int>(at.y()) - 40; y < at.y() + 40; ++y)
            for (int x = static_cast<int>(at.x()) - 40; x < at.x() + 40; ++x)
                if (x >= 0 && y >= 0 && x < 300 && y < 300)
                {
                    const gui::test::SRgb p = gui::test::pixelAt(image, x, y);
                    n += p.r > 200 && p.g > 200 && p.b > 200 ? 1 : 0;
                }
        return n;
    };

    struct SCase
    {
        const char* what;
        int slot, id;
        osg::Vec3 entry;
        bool shown;
    };
    // The freed case reuses slot 11 with id -1, so its label must vanish from the same spot where
    // the right case showed it.
    for (const SCase c :
         {SCase{"left", 4, 4, {-20, 0, -5}, true}, SCase{"right", 11, 11, {20, 0, -5}, true},
          SCase{"freed", 11, -1, {20, 0, -5}, false}})
    {
        useSlot(c.slot, c.id, 42, c.entry, 10);
        implantsChanged();
        osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
        ASSERT_TRUE(image.valid()) << c.what;
        if (c.slot == 11 && c.shown) gui::test::savePng(image.get(), "implant_labels.png");
        // The middle of the axis: 5 mm above the entry point.
        const osg::Vec2 at = onScreen(c.entry + osg::Vec3(0, 0, 5));
        if (c.shown)
        {
            EXPECT_GT(whiteNear(image.get(), at), 30) << c.what;
        }
        else
        {
            EXPECT_EQ(whiteNear(image.get(), at), 0) << c.what;
        }
    }
    // Nothing between the two.
    osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas);
    ASSERT_TRUE(image.valid());
    // After the loop slot 11 is freed and slot 4 is still used, so only the left point at x -20
    // shows white.
    EXPECT_EQ(whiteNear(image.get(), onScreen(osg::Vec3(20, 0, 0))), 0);
    EXPECT_GT(whiteNear(image.get(), onScreen(osg::Vec3(-20, 0, 0))), 30);
}
