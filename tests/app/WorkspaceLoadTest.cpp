// Loading a workspace through the real main frame under Xvfb: what the frame shows
// afterwards (title, patient box, model), the planning stage and the commands it
// enables, and a damaged file that must leave the open planning alone.
#include "HeadSeries.h"
#include "AppTest.h"
#include "CanvasPixels.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/StartUp.h"
#include "app/WizardState.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/ModelVisualizer.h"
#include "graph/scene/SceneWidgets.h"
#include "graph/canvas/VolumeRendererWindow.h"
#include "gui/dialogs/HtmlDialog.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/Prompts.h"

#include "data/volume/DensityData.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantManager.h"
#include "data/models/Model.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/Storage.h"
#include "mesh/MCTriS.h"
#include "support/Files.h"
#include "support/PostScriptText.h"
#include "support/Progress.h"

#include <gtest/gtest.h>

#include <osg/NodeVisitor>
#include <osgViewer/Viewer>
#include <wx/app.h>
#include <wx/html/htmlwin.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>

using namespace gui::test;
using namespace app::test;
namespace fs = std::filesystem;

namespace
{
const std::string HEAD_SERIES = testdata::headSeriesFolder();

using ostrada::test::keepGoing;

using data::storage;

//! Every node of type T below a root, the switched-off ones included.
template <class T>
std::vector<T*> findNodes(osg::Node* root)
{
    struct CFinder : osg::NodeVisitor
    {
        CFinder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Node& node) override
        {
            if (auto* t = dynamic_cast<T*>(&node)) found.push_back(t);
            traverse(node);
        }
        std::vector<T*> found;
    } finder;
    if (root) root->accept(finder);
    return finder.found;
}

//! What the planning holds, as the views read it.
struct SPlanning
{
    int x = 0, y = 0, z = 0;
    short middle = 0;
    std::string patient;
    int implants = 0;
    int triangles = 0;
    bool modelShown = false;
    bool operator==(const SPlanning& o) const
    {
        return x == o.x && y == o.y && z == o.z && middle == o.middle && patient == o.patient &&
               implants == o.implants && triangles == o.triangles && modelShown == o.modelShown;
    }
};

void PrintTo(const SPlanning& p, std::ostream* os)
{
    *os << p.x << " x " << p.y << " x " << p.z << " voxels, middle " << p.middle << ", patient \""
        << p.patient << "\", " << p.implants << " implants, " << p.triangles << " triangles"
        << (p.modelShown ? " shown" : "");
}

SPlanning planning()
{
    SPlanning p;
    {
        data::CObjectPtr<data::CDensityData> d(storage().getEntry(data::Storage::PatientData));
        p.x = d->getXSize();
        p.y = d->getYSize();
        p.z = d->getZSize();
        p.middle = d->at(p.x / 2, p.y / 2, p.z / 2);
        p.patient = d->getPatientName();
    }
    p.implants = GetImplantCountSignal::getInstance()->invoke();
    {
        data::CObjectPtr<data::CModel> m(storage().getEntry(data::Storage::Model1));
        p.triangles = m->getMesh() ? m->getMesh()->getCount() : 0;
    }
    p.modelShown = IsModelShownSignal::getInstance()->invoke(data::Storage::Model1);
    return p;
}

class WorkspaceLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(HEAD_SERIES + "/IM00001.dcm"))
            << "make it: /usr/bin/python3 tools/make_head_series.py " << HEAD_SERIES;
        scene::CAppMode::getInstance()->resetMode();
        storage().resetAll();
        app::CWizardState::getInstance()->state = 0;
        frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, app::productTitle());
        ASSERT_TRUE(showAndWait(frame));
        dir = scratchFolder("workspace-load");
    }
    void TearDown() override
    {
        if (frame) destroyAndPump(frame);
        frame = nullptr;
        storage().resetAll();
    }

    void command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    //! Runs a command that asks for path; the boxes it showed.
    std::vector<wxString> withFile(int id, const std::string& path)
    {
        CPromptAnswers answers;
        answers.pushPath(path);
        command(id);
        wxTheApp->ProcessIdle();
        return answers.messages();
    }

    //! The head series imported, two implants and a shown bone model on it.
    void importAndPlan()
    {
        ASSERT_EQ(importThroughTheMenu(frame, HEAD_SERIES), "");
        data::CImplantManager* implants = frame->getImplantManager();
        ASSERT_EQ(implants->createImplant(osg::Vec3f(10, 12, 14), osg::Vec3f(0, 0, 1)), 0);
        ASSERT_EQ(implants->createImplant(osg::Vec3f(30, 12, 14), osg::Vec3f(0, 0.6f, 0.8f)), 1);
        planning();  // the model takes in the new volume before it gets its mesh
        auto* mesh = new mshk::MCTriS;
        mshk::MCVertex* p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = mesh->getVerticeS()->addVertex(i == 1 ? 60.0 : 20.0, i == 2 ? 70.0 : 20.0,
                                                  i == 3 ? 50.0 : 20.0);
        mesh->addTri(p[0], p[2], p[1]);
        mesh->addTri(p[0], p[1], p[3]);
        mesh->addTri(p[1], p[2], p[3]);
        mesh->addTri(p[2], p[0], p[3]);
        SetModelMeshSignal::getInstance()->invoke(data::Storage::Model1, mesh);
        ShowModelSignal::getInstance()->invoke(data::Storage::Model1, true);
    }

    //! The 3D view on screen with a frame drawn after the last change.
    osg::ref_ptr<osg::Image> draw3D()
    {
        CVolumeRendererWindow* canvas = frame->get3DCanvas();
        if (!canvas->IsShownOnScreen()) command(CMainFrame::ID_SHOW_3D_VIEW);
        EXPECT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
        return grabFrame(canvas);
    }

    //! The top line of the patient box of every view that shows one.
    std::vector<std::string> patientLines()
    {
        std::vector<std::string> lines;
        for (int view = 0; view < CMainFrame::VIEW_COUNT; ++view)
        {
            OSGwxCanvas* canvas = frame->getViewCanvas(view);
            if (!canvas || !canvas->IsShownOnScreen()) continue;
            grabFrame(canvas);
            for (scene::CSceneInfoWidget* box :
                 findNodes<scene::CSceneInfoWidget>(canvas->getViewer()->getSceneData()))
                lines.push_back(box->getLine(0));
        }
        return lines;
    }

    //! A volume file of no patient (40 x 30 x 20 voxels of 100), "other.vlm"; its path.
    std::string otherVolume()
    {
        tvk::img::CDensityVolume volume(40, 30, 20);
        volume.setVoxel(1.0, 1.0, 1.0);
        volume.fill(100);
        const std::string path = dir + "/other.vlm";
        EXPECT_TRUE(
            data::writeVolumeFile(path, volume, data::CExamination::tProgressFunc(&keepGoing)));
        return path;
    }

    std::string saveThroughTheMenu(const std::string& name)
    {
        const std::string path = dir + "/" + name;
        const std::vector<wxString> boxes = withFile(CMainFrame::ID_SAVE_WORKSPACE, path);
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        return path;
    }

    CMainFrame* frame = nullptr;
    std::string dir;
};

TEST_F(WorkspaceLoadTest, TheLoadedWorkspaceNamesItsPatientAndShowsItsModel)
{
    importAndPlan();
    draw3D();
    const SPlanning saved = planning();
    ASSERT_EQ(saved.patient, "Cranium^Head");
    ASSERT_TRUE(saved.modelShown);
    const std::string file = saveThroughTheMenu("head plan.edp");

    // Another volume in between, of no patient, named by its file in the title.
    {
        tvk::img::CDensityVolume volume(40, 30, 20);
        volume.setVoxel(1.0, 1.0, 1.0);
        volume.fill(100);
        ASSERT_TRUE(data::writeVolumeFile(dir + "/other.vlm", volume,
                                          data::CExamination::tProgressFunc(&keepGoing)));
    }
    ASSERT_TRUE(withFile(CMainFrame::ID_LOAD_VLM, dir + "/other.vlm").empty());
    ASSERT_EQ(planning().x, 40);
    ASSERT_FALSE(planning().modelShown);

    const std::vector<wxString> boxes = withFile(CMainFrame::ID_LOAD_WORKSPACE, file);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(planning(), saved);
    const wxString title = frame->GetTitle();
    EXPECT_TRUE(title.StartsWith(app::productTitle() + " (Cranium^Head, ")) << title;
    EXPECT_TRUE(title.EndsWith("head plan.edp)")) << title;
    EXPECT_FALSE(title.Contains("other.vlm")) << title;

    const std::vector<std::string> lines = patientLines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line, "CT, Cranium^Head");

    // The model is drawn in the 3D view as it was at the save.
    const osg::ref_ptr<osg::Image> image = draw3D();
    if (const char* shots = std::getenv("OSTRADA_SCREENSHOT_DIR"); shots && image.valid())
        savePng(image.get(), std::string(shots) + "/workspace-loaded-3d.png");
    int shown = 0;
    for (auto* model : findNodes<osg::CAnyModelVisualizer<data::CModel>>(
             frame->get3DCanvas()->getViewer()->getSceneData()))
        if (model->getEntryId() == data::Storage::Model1) shown += model->isOn();
    EXPECT_EQ(shown, 1);
}

//! The implant listing says whose plan it is, on the screen and in the header of every
//! printed page: after the import, after a volume file that names no patient (never the
//! one before), and after the workspace is read again.
TEST_F(WorkspaceLoadTest, TheImplantListingNamesThePatientOfTheOpenPlanning)
{
    importAndPlan();
    const std::string file = saveThroughTheMenu("listing.edp");
    const std::string head = "Patient: Cranium^Head, ID: HEAD0001, images created: 20120914";
    const std::string unknown = "Patient: not known, ID: not known, images created: not known";
    struct SCase
    {
        const char* what;
        int command;
        std::string path, line;
    };
    const SCase cases[] = {{"imported", 0, "", head},
                           {"volume file", CMainFrame::ID_LOAD_VLM, otherVolume(), unknown},
                           {"workspace", CMainFrame::ID_LOAD_WORKSPACE, file, head}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.command)
        {
            ASSERT_TRUE(withFile(c.command, c.path).empty());
        }
        const std::string printed = dir + "/listing.ps";
        std::filesystem::remove(printed);
        wxString shown;
        CTaskDriver driver;
        driver.whenModal<CHtmlDialog>(
            [&](CHtmlDialog* dialog)
            {
                shown = dialog->getHtmlWindow()->ToText();
                EXPECT_TRUE(dialog->printToFile(wxString::FromUTF8(printed)));
                dialog->EndModal(1);
            });
        command(CMainFrame::ID_IMPLANT_LISTING);
        EXPECT_EQ(driver.pending(), 0u);
        EXPECT_TRUE(shown.utf8_string().find(c.line) != std::string::npos) << shown;
        const std::vector<std::string> pages =
            ostrada::test::postScriptPageTexts(ostrada::test::readText(printed));
        ASSERT_FALSE(pages.empty());
        for (const std::string& page : pages)
        {
            const size_t header = page.find("Created by");
            ASSERT_NE(header, std::string::npos) << page;
            EXPECT_NE(page.find(c.line, header), std::string::npos) << page;
        }
        // The first page: in its header and at the top of the listing.
        const size_t first = pages[0].find(c.line);
        EXPECT_NE(pages[0].find(c.line, first + 1), std::string::npos) << pages[0];
    }
}

TEST_F(WorkspaceLoadTest, AWorkspaceWithoutThePatientsDescriptionStillLoads)
{
    importAndPlan();
    const std::string file = saveThroughTheMenu("plan.edp");
    // As files written before the description was kept: its block renamed to one no
    // reader looks for, so that every other byte stays where it was.
    std::vector<std::uint8_t> bytes = ostrada::test::readBytes(file);
    const std::string name = data::CDensityData::DESCRIPTION_BLOCK;
    int renamed = 0;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), name.begin(), name.end())) != bytes.end(); ++renamed)
        *at = 'X';
    ASSERT_GT(renamed, 0);
    ostrada::test::writeBytes(dir + "/old.edp", bytes);

    storage().resetAll();
    const std::vector<wxString> boxes = withFile(CMainFrame::ID_LOAD_WORKSPACE, dir + "/old.edp");
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(planning().x, 256);
    EXPECT_EQ(planning().implants, 2);
    EXPECT_EQ(planning().patient, "");
    EXPECT_EQ(frame->GetTitle(), app::productTitle() + " (" + dir + "/old.edp)")
        << frame->GetTitle();
    for (const std::string& line : patientLines()) EXPECT_EQ(line, "Anonymous patient");
}

TEST_F(WorkspaceLoadTest, ADamagedWorkspaceLeavesTheOpenPlanningAndTheTitle)
{
    importAndPlan();
    const std::string file = saveThroughTheMenu("good.edp");
    const SPlanning before = planning();
    const wxString title = frame->GetTitle();
    const int stage = app::CWizardState::getInstance()->getState();

    // 300 bytes inverted inside the patient volume's compressed payload.
    std::vector<std::uint8_t> bytes = ostrada::test::readBytes(file);
    const std::string name = "Volume<tDensityPixel>";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    const std::size_t payload = static_cast<std::size_t>(at - bytes.begin()) + 256 + 8 + 1000;
    for (std::size_t i = payload; i < payload + 300; ++i) bytes[i] ^= 0xFF;
    ostrada::test::writeBytes(dir + "/flipped.edp", bytes);

    const std::vector<wxString> boxes =
        withFile(CMainFrame::ID_LOAD_WORKSPACE, dir + "/flipped.edp");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].StartsWith("Failed to load the workspace!")) << boxes[0];
    EXPECT_TRUE(boxes[0].Contains("not changed")) << boxes[0];
    EXPECT_EQ(planning(), before);
    EXPECT_EQ(frame->GetTitle(), title);
    EXPECT_EQ(app::CWizardState::getInstance()->getState(), stage);
}

TEST_F(WorkspaceLoadTest, TheStageAfterALoadDecidesWhatCanBeVerifiedAndSaved)
{
    importAndPlan();
    namespace Storage = data::Storage;
    const auto save = [&](const std::string& name, const data::CSerializationManager::tIds& ids)
    {
        EXPECT_TRUE(data::saveWorkspace(dir + "/" + name, ids,
                                        tvk::mod::CProgress::TProgressFunc(&keepGoing)));
        return dir + "/" + name;
    };
    const std::string noData = save("no-data.edp", {Storage::DensityWindow});
    const std::string noImplants =
        save("no-implants.edp", {Storage::DensityWindow, Storage::PatientData});
    const data::CSerializationManager::tIds all{Storage::DensityWindow, Storage::PatientData,
                                                Storage::AllImplants};
    const std::string unverified = save("unverified.edp", all);
    const auto setStatus = [](int slot, int status)
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(Storage::Implant + slot));
        implant->setStatus(status);
        storage().invalidate(implant.getEntry(), 0);
    };
    setStatus(0, data::CImplant::VERIFIED);
    setStatus(1, data::CImplant::FLAGGED);
    const std::string flagged = save("flagged.edp", all);
    setStatus(1, data::CImplant::VERIFIED);
    const std::string verified = save("verified.edp", all);
    // The files above were written past the menu: the plan's changes are still unsaved.
    saveThroughTheMenu("as planned.edp");

    const struct
    {
        const std::string& file;
        int stage;
        bool canSave, canVerify;
    } cases[] = {
        {noData, 0, false, false}, {noImplants, 1, true, false}, {unverified, 2, true, true},
        {flagged, 2, true, true},  {verified, 3, true, true},    {noImplants, 1, true, false},
        {noData, 0, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        // A stage the load must not keep.
        app::CWizardState::getInstance()->state = c.stage == 3 ? 1 : 3;
        const std::vector<wxString> boxes = withFile(CMainFrame::ID_LOAD_WORKSPACE, c.file);
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        EXPECT_EQ(app::CWizardState::getInstance()->getState(), c.stage);
        frame->GetMenuBar()->UpdateMenus();
        EXPECT_EQ(frame->GetMenuBar()->IsEnabled(CMainFrame::ID_SAVE_WORKSPACE), c.canSave);
        EXPECT_EQ(frame->GetMenuBar()->IsEnabled(CMainFrame::ID_VERIFY_PLANNING), c.canVerify);
    }
}

TEST_F(WorkspaceLoadTest, ACancelDuringTheChecksKeepsTheOpenPlanning)
{
    // A workspace of some tens of megabytes: a volume of noise, which no compression
    // shrinks, loaded as volume data and saved.
    {
        tvk::img::CDensityVolume volume(256, 256, 200);
        volume.setVoxel(0.5, 0.5, 0.5);
        std::uint32_t r = 777;
        for (int z = 0; z < volume.getZSize(); ++z)
            for (int y = 0; y < volume.getYSize(); ++y)
                for (int x = 0; x < volume.getXSize(); ++x)
                {
                    r = r * 1664525u + 1013904223u;
                    volume.set(x, y, z, static_cast<short>((r >> 20) - 1000));
                }
        ASSERT_TRUE(data::writeVolumeFile(dir + "/noise.vlm", volume,
                                          data::CExamination::tProgressFunc(&keepGoing)));
        tvk::img::CDensityVolume other(40, 30, 20);
        other.setVoxel(1.0, 1.0, 1.0);
        other.fill(100);
        ASSERT_TRUE(data::writeVolumeFile(dir + "/other.vlm", other,
                                          data::CExamination::tProgressFunc(&keepGoing)));
    }
    ASSERT_TRUE(withFile(CMainFrame::ID_LOAD_VLM, dir + "/noise.vlm").empty());
    ASSERT_EQ(planning().x, 256);
    const std::string file = dir + "/noise.edp";
    ASSERT_TRUE(data::saveWorkspace(file,
                                    {data::Storage::DensityWindow, data::Storage::PatientData},
                                    tvk::mod::CProgress::TProgressFunc(&keepGoing)));
    ASSERT_GT(fs::file_size(file), 20u << 20);

    ASSERT_TRUE(withFile(CMainFrame::ID_LOAD_VLM, dir + "/other.vlm").empty());
    const SPlanning before = planning();
    ASSERT_EQ(before.x, 40);
    const wxString title = frame->GetTitle();

    // Cancel is pressed as soon as the progress window shows: while the file is checked.
    CTaskDriver driver;
    driver.cancelProgress();
    const std::vector<wxString> boxes = withFile(CMainFrame::ID_LOAD_WORKSPACE, file);
    EXPECT_EQ(driver.pending(), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Loading the workspace was cancelled; the open planning was not changed.");
    EXPECT_EQ(planning(), before);
    EXPECT_EQ(frame->GetTitle(), title);
}

//! The reports the load's progress dialog hears; with pressAt > 0 the report of that
//! number (1 the first) comes with a press of its Cancel button.
struct SReports
{
    struct SReport
    {
        int done, total;
    };
    std::vector<SReport> reports;
    int pressAt = 0;

    SReports()
    {
        CProgress::setReportHook(
            [this](CProgress& dialog, int done, int total)
            {
                reports.push_back({done, total});
                if (int(reports.size()) == pressAt) CTaskDriver::press(&dialog, wxID_CANCEL);
            });
    }
    ~SReports() { CProgress::setReportHook({}); }
    SReports(const SReports&) = delete;
    SReports& operator=(const SReports&) = delete;

    //! The reports at the end each of which moved the bar on; the last, which ends the bar,
    //! may stand where the one before left it.
    int risingAtTheEnd() const
    {
        std::size_t end = reports.size();
        if (end >= 2 && reports[end - 2].done == reports[end - 1].done) --end;
        std::size_t first = end == 0 ? 0 : end - 1;
        while (first > 0 && reports[first - 1].done < reports[first].done) --first;
        return int(end - first);
    }
};

TEST_F(WorkspaceLoadTest, TheLastPartsOfALoadReportAndACancelThereKeepsTheOpenPlanning)
{
    importAndPlan();
    const int slices = planning().z;
    const std::string file = saveThroughTheMenu("late.edp");
    // The labels, all 0, come last in the file, in a few kilobytes.
    int tail = 0;
    {
        const std::vector<std::uint8_t> bytes = ostrada::test::readBytes(file);
        const std::string labels = "Volume<tPixel16>";
        const auto at = std::search(bytes.begin(), bytes.end(), labels.begin(), labels.end());
        ASSERT_NE(at, bytes.end());
        tail = int((bytes.end() - at) >> 10) + 1;
        ASSERT_LT(tail, 64);
    }
    const SPlanning saved = planning();
    int reports = 0;
    {
        SReports all;
        ASSERT_TRUE(withFile(CMainFrame::ID_LOAD_WORKSPACE, file).empty());
        ASSERT_EQ(planning(), saved);
        reports = int(all.reports.size());
        // Every plane of the labels is reported and moves the bar, though the file holds
        // them in a few kilobytes: the dialog repaints, hears Cancel and shows the work
        // through their decoding.
        EXPECT_GE(all.risingAtTheEnd(), slices);
    }
    ASSERT_GT(reports, 3);

    ASSERT_TRUE(withFile(CMainFrame::ID_LOAD_VLM, otherVolume()).empty());
    const SPlanning before = planning();
    ASSERT_EQ(before.x, 40);
    const wxString title = frame->GetTitle();
    for (const int pressAt : {reports, reports - 1, reports - slices / 2, reports - slices})
    {
        SCOPED_TRACE("Cancel at report " + std::to_string(pressAt) + " of " +
                     std::to_string(reports));
        SReports load;
        load.pressAt = pressAt;
        const std::vector<wxString> boxes = withFile(CMainFrame::ID_LOAD_WORKSPACE, file);
        // Answered at once: no report after the one that carried the press.
        EXPECT_EQ(int(load.reports.size()), pressAt);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0],
                  "Loading the workspace was cancelled; the open planning was not changed.");
        EXPECT_EQ(planning(), before);
        EXPECT_EQ(frame->GetTitle(), title);
    }
}

}  // namespace
