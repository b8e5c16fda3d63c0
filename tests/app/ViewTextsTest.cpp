// The texts the views draw themselves (the patient box, the ruler) come from the
// translation catalogue like every other text of the windows.
#include "AppTest.h"
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "Oracle.h"

#include "app/MainFrame.h"
#include "app/StartUp.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/SceneWidgets.h"
#include "gui/dialogs/UserSettings.h"
#include "image/DicomSlice.h"

#include <gtest/gtest.h>

#include <osg/NodeVisitor>

#include <string>
#include <vector>

using namespace gui::test;

namespace
{
//! The information boxes under a node.
class CFindInfoBoxes : public osg::NodeVisitor
{
public:
    // Visits every child, switched-off ones included, so a box under a hidden node is found as
    // well.
    CFindInfoBoxes() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Node& node) override
    {
        // Traversal goes on after a match, so boxes nested inside other boxes are collected too.
        if (auto* box = dynamic_cast<scene::CSceneInfoWidget*>(&node)) found.push_back(box);
        traverse(node);
    }
    std::vector<scene::CSceneInfoWidget*> found;
};

void clearPatient()
{
    // Gives the patient volume an empty DICOM description, so the box shows the text for an
    // anonymous patient.
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    {
        data::CObjectPtr<data::CDensityData> density(storage->getEntry(data::Storage::PatientData));
        density->setDicomInfo(tvk::img::CDicomSlice());
    }
    // The object pointer's scope ends above, before the entry is invalidated.
    storage->invalidate(storage->getEntry(data::Storage::PatientData).entry);
}

class CzechViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Loads the Czech catalogue from the build tree; TearDown switches back to English so
        // later tests read English texts.
        ASSERT_TRUE(app::setUpTranslations(app::LANGUAGE_CZECH, app::test::buildRoot()));
        clearPatient();
    }
    void TearDown() override
    {
        app::setUpTranslations(app::LANGUAGE_ENGLISH, app::test::buildRoot());
    }
};
}  // namespace

TEST_F(CzechViews, ThePatientBoxOfTheAxialViewSpeaksCzech)
{
    auto* frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, app::productTitle());
    ASSERT_TRUE(showAndWait(frame));
    wxCommandEvent show(wxEVT_MENU, CMainFrame::ID_SHOW_AXIAL_VIEW);
    frame->ProcessWindowEvent(show);
    OSGwxCanvas* axial = frame->getViewCanvas(1);
    ASSERT_NE(axial, nullptr);
    ASSERT_TRUE(pumpUntil([axial] { return axial->IsShownOnScreen(); }));
    // A grabbed frame means the view has drawn, so the box already holds its text when it is read.
    ASSERT_TRUE(grabFrame(axial).valid());
    CFindInfoBoxes boxes;
    axial->getViewer()->getSceneData()->accept(boxes);
    ASSERT_EQ(boxes.found.size(), 1u);
    EXPECT_EQ(boxes.found[0]->getLine(0), "Anonymní pacient");
    saveScreenshot("czech_axial_view");
    destroyAndPump(frame);
}

TEST_F(CzechViews, NewWidgetsShowTheirFirstTextsInCzech)
{
    // Widgets built without a view still set their first texts in the current language.
    osg::ref_ptr<scene::CSceneInfoWidget> box = new scene::CSceneInfoWidget(nullptr);
    EXPECT_EQ(box->getLine(0), "Žádná data");
    osg::ref_ptr<scene::CRulerWidget> ruler = new scene::CRulerWidget(nullptr, 60, 400);
    EXPECT_EQ(ruler->getLabelText(), "[mm]");
}

TEST(ViewTexts, TheCatalogueToolFindsTheTextsTheViewsDraw)
{
    // Runs the catalogue tool over the widget source and expects each drawn text, quoted, in its
    // output, which shows those texts are extracted for translation.
    const std::string texts = ostrada::test::runScript(
        "tools/update_catalogue.py",
        "texts '" + ostrada::test::sourceDir() + "/src/graph/scene/SceneWidgets.cpp'");
    for (const char* text : {"'No data'", "'Anonymous patient'", "'[mm]'"})
        EXPECT_NE(texts.find(text), std::string::npos) << text << " in\n" << texts;
}
