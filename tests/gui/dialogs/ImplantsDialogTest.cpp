/*
 * Tests the implant chooser dialog against a small catalogue that SetUp writes into a temporary
 * working folder, with two PNG pictures saved under implants/. Each test opens a fresh dialog
 * through open(), which fills its tabbed lists from the stored catalogue entry. Most tests then
 * drive it inside runModal with row clicks and the OK or Cancel button, and check the return code
 * and getChosenImplant(). The last choice made with OK outlives the dialog instance, so SetUp
 * forgets it first; otherwise one test's choice would preselect a row in the next.
 */
#include "DialogTest.h"
#include "GuiTest.h"

#include "data/document/Examination.h"
#include "data/implants/ImplantDB.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "gui/dialogs/ImplantsDialog.h"
#include "gui/dialogs/Resources.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

using namespace gui::test;

namespace
{
// Pictures alpha.png and beta4.png exist, missing.png does not; "producer a" differs from
// the first tab's name only in case; "Empty" has no implants.
const char* kCatalog = R"(<?xml version="1.0"?>
<Catalog>
  <Implants producer="Producer A" system="Alpha" diameter="4.1" image="alpha.png">
    <Implant id="1" length="10" lh="1" lb="7" r1="1" r2="1" r3="0.8" r4="0.5"/>
    <Implant id="2" length="12" image="missing.png"/>
  </Implants>
  <Implants producer="Producer B" system="Beta" diameter="3.5">
    <Implant id="3" length="8"/>
    <Implant id="4" length="11.5" lh="0.5" lb="9" r1="0.9" r2="1" r3="0.85" r4="0.6" image="beta4.png"/>
  </Implants>
  <Implants producer="producer a" system="Lower Case" diameter="5.0">
    <Implant id="5" length="9"/>
  </Implants>
  <Implants producer="Producer C" system="Empty" diameter="6.0"/>
  <Implants producer="Producer C" system="Gamma" diameter="3.0"><Implant id="6" length="13"/></Implants>
</Catalog>)";

//! The program's storage with the catalogue entry, read from a test file, and a working
//! folder with the pictures under implants/.
class ImplantsDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the choice remembered across dialog instances, so each test opens with nothing
        // preselected; the remembering and cancelling tests depend on this.
        CImplantsDialog::forgetLastChoice();
        // Created first and reset last in TearDown, so it outlives every dialog a test opens.
        exam = std::make_unique<data::CExtendedExamination>();
        folder = makeTempDir("ostrada_implants");
        // An empty path means no folder was made; the assert ends set-up before anything is
        // written under it.
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directory(folder + "/implants");
        std::ofstream(folder + "/catalog.xml") << kCatalog;
        gui::ensureImageHandlers();
        // A solid 100 by 50 picture; the fixture test expects the list to show it at 64 by 64.
        wxImage red(100, 50);
        red.SetRGB(wxRect(0, 0, 100, 50), 220, 0, 0);
        ASSERT_TRUE(red.SaveFile(folder + "/implants/alpha.png", wxBITMAP_TYPE_PNG));
        ASSERT_TRUE(red.SaveFile(folder + "/implants/beta4.png", wxBITMAP_TYPE_PNG));
        previous = wxGetCwd();
        // The catalogue names pictures without folders and they lie under implants/ here, so the
        // working directory is switched to the test folder and restored in TearDown.
        wxSetWorkingDirectory(folder);
        // Fills the program's stored catalogue entry; open() reads from that entry, not from the
        // file.
        ASSERT_TRUE((*catalogue())->parseCatalog(folder + "/catalog.xml"));
    }
    void TearDown() override
    {
        // The dialog goes first, while the working folder and the examination still exist.
        destroyAndPump(dialog);
        wxSetWorkingDirectory(previous);
        std::filesystem::remove_all(folder);
        exam.reset();
    }

    // Each call takes a new pointer to the storage entry; it is held only while the returned
    // unique_ptr lives, usually until the end of the statement.
    std::unique_ptr<data::CObjectPtr<data::CImplantDB>> catalogue()
    {
        return std::make_unique<data::CObjectPtr<data::CImplantDB>>(
            data::CDataStorage::getInstance()->getEntry(data::Storage::ImplantDB));
    }
    // The id must exist in the loaded catalogue, since findType's result is dereferenced directly.
    data::CImplantTypeDescriptor type(int id) { return (*catalogue())->findType(id)->descriptor; }

    //! A new dialog filled from entry 1245.
    void open()
    {
        // Destroys any earlier dialog, so a second open() in one test starts from a new instance
        // whose preselection comes only from the remembered choice.
        destroyAndPump(dialog);
        dialog = new CImplantsDialog(nullptr, CImplantsDialog::ID_IMPLANTS_DIALOG,
                                     "Please, choose an implant... ");
        ASSERT_TRUE(dialog->fillList());
    }

    // Searches only the dialog's own children for the id.
    wxWindow* button(int id) const { return wxWindow::FindWindowById(id, dialog); }
    wxListCtrl* list(int tab) const { return dialog->getList(tab); }
    void showTab(int tab)
    {
        dialog->getNotebook()->SetSelection(tab);
        // Lets the page change be handled before the test clicks rows on the new page.
        pumpFor(100);
    }

    std::unique_ptr<data::CExtendedExamination> exam;
    std::string folder;
    wxString previous;
    // Owned by wxWidgets once created; released only through destroyAndPump.
    CImplantsDialog* dialog = nullptr;
};

//! The image of a row's column, -1 for none.
int columnImage(wxListCtrl* list, long row, int column)
{
    wxListItem item;
    item.SetId(row);
    item.SetColumn(column);
    // With only the image mask set, GetItem fills just the image index of that row and column.
    item.SetMask(wxLIST_MASK_IMAGE);
    list->GetItem(item);
    return item.GetImage();
}
}  // namespace

TEST_F(ImplantsDialogTest, SystemsGoToTheTabOfTheirProducer)
{
    open();
    struct Row
    {
        int tab;
        long row;
        const char* system;
        const char* diameter;
        const char* length;
        long data;
    };
    // Header rows carry -1; implant rows index the record list in insertion order.
    for (const Row& r : {Row{0, 0, "Alpha", "4.1", "", -1}, Row{0, 1, "", "4.1", "10.0", 0},
                         Row{0, 2, "", "4.1", "12.0", 1}, Row{1, 0, "Beta", "3.5", "", -1},
                         Row{1, 1, "", "3.5", "8.0", 2}, Row{1, 2, "", "3.5", "11.5", 3},
                         Row{3, 0, "Lower Case", "5.0", "", -1}, Row{3, 1, "", "5.0", "9.0", 4},
                         Row{2, 0, "Empty", "6.0", "", -1}, Row{2, 1, "Gamma", "3.0", "", -1},
                         Row{2, 2, "", "3.0", "13.0", 5}})
    {
        SCOPED_TRACE(testing::Message() << "tab " << r.tab << " row " << r.row);
        EXPECT_EQ(list(r.tab)->GetItemText(r.row, 1), r.system);
        EXPECT_EQ(list(r.tab)->GetItemText(r.row, 3), r.diameter);
        EXPECT_EQ(list(r.tab)->GetItemText(r.row, 4), r.length);
        // Item data maps rows to records in catalogue order: ids 1 to 6 become 0 to 5, so implant
        // 4 is record 3.
        EXPECT_EQ(static_cast<long>(list(r.tab)->GetItemData(r.row)), r.data);
    }
    // Tab 0 holds the Alpha header and two implants; tab 2 holds both Producer C headers, Empty
    // with no rows under it, plus Gamma's one implant. That makes three rows each.
    for (int tab : {0, 1, 2}) EXPECT_EQ(list(tab)->GetItemCount(), 3);
    // "producer a" differs from "Producer A" only in case and lands in the last tab, so producers
    // are matched case-sensitively.
    EXPECT_EQ(list(3)->GetItemCount(), 2);
    EXPECT_EQ(dialog->getNotebook()->GetPageText(0), "Producer A");
    EXPECT_EQ(dialog->getNotebook()->GetPageText(3), "Others");

    // The family picture beside its header, the implant picture in "Label"; a missing
    // file leaves its row without one.
    EXPECT_EQ(list(0)->GetImageList(wxIMAGE_LIST_SMALL)->GetImageCount(), 1);
    // Tab 0's only picture is alpha.png, which sits at index 0 beside the family header.
    EXPECT_EQ(columnImage(list(0), 0, 0), 0);
    // Implant 2 names missing.png, so its Label column has no image.
    EXPECT_EQ(columnImage(list(0), 2, 2), -1);
    // Beta has no family picture, so beta4.png is the first image in tab 1's list.
    EXPECT_EQ(columnImage(list(1), 2, 2), 0);
    int w = 0, h = 0;
    list(0)->GetImageList(wxIMAGE_LIST_SMALL)->GetSize(0, w, h);
    EXPECT_EQ(wxSize(w, h), wxSize(64, 64));
    // Before any row is clicked, the chosen implant carries a negative length.
    EXPECT_LT(dialog->getChosenImplant().length, 0.0f);

    ASSERT_TRUE(showAndWait(dialog));
    saveScreenshot("implants_dialog_fixture");
}

TEST_F(ImplantsDialogTest, TheChosenImplantIsRememberedForTheNextTime)
{
    open();
    int result = runModal(dialog,
                          [this]
                          {
                              showTab(1);
                              // Row 2 of tab 1 is implant 4, the second Beta implant.
                              ASSERT_TRUE(clickListRow(list(1), 2));
                              clickWindow(button(CImplantsDialog::ID_OK));
                          });
    // OK ends the modal loop with 1, Cancel with 0.
    ASSERT_EQ(result, 1);
    EXPECT_EQ(dialog->getChosenImplant(), type(4));
    // The radius is half the family diameter, 3.5 / 2 = 1.75, and r2e carries the catalogue's r3
    // value of 0.85.
    EXPECT_FLOAT_EQ(dialog->getChosenImplant().radius, 1.75f);
    EXPECT_FLOAT_EQ(dialog->getChosenImplant().r2e, 0.85f);

    open();
    // The reopened dialog shows the remembered tab and row without any click.
    EXPECT_EQ(dialog->getNotebook()->GetSelection(), 1);
    EXPECT_EQ(list(1)->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 2);
    result = runModal(dialog, [this] { clickWindow(button(CImplantsDialog::ID_OK)); });
    ASSERT_EQ(result, 1);
    EXPECT_EQ(dialog->getChosenImplant(), type(4));
}

TEST_F(ImplantsDialogTest, AHeaderRowIsNoChoice)
{
    open();
    // Collects the prompts raised while it lives; they are checked after the modal loop has ended.
    CPromptAnswers answers;
    bool stayedOpen = false;
    int result = runModal(dialog,
                          [&]
                          {
                              clickListRow(list(0), 1);
                              // A single click already sets the chosen implant, before OK is
                              // pressed.
                              EXPECT_EQ(dialog->getChosenImplant(), type(1));
                              clickListRow(list(0), 0);
                              clickWindow(button(CImplantsDialog::ID_OK));
                              // Read right after OK to prove that OK on a header row did not end
                              // the modal loop.
                              stayedOpen = dialog->IsModal();
                              clickWindow(button(CImplantsDialog::ID_CANCEL));
                          });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answers.messages(), std::vector<wxString>{"Please, choose an implant!"});
    ASSERT_EQ(answers.prompts().size(), 1u);
    EXPECT_EQ(answers.prompts()[0].caption, "Error");
}

TEST_F(ImplantsDialogTest, OthersAndDoubleClicksChooseAsASingleClick)
{
    open();
    bool stayedOpen = false;
    int result = runModal(dialog,
                          [&]
                          {
                              showTab(3);
                              // The extra argument makes this a double click, which must only
                              // select the row, like a single click.
                              clickListRow(list(3), 1, true);
                              pumpFor(100);
                              stayedOpen = dialog->IsModal();
                              clickWindow(button(CImplantsDialog::ID_OK));
                          });
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(result, 1);
    // Implant 5 is the only row under the "producer a" header in Others.
    EXPECT_EQ(dialog->getChosenImplant(), type(5));
    // Only one row of "Others" can be selected at a time.
    EXPECT_TRUE(list(3)->HasFlag(wxLC_SINGLE_SEL));
}

TEST_F(ImplantsDialogTest, CancelReturnsNothing)
{
    open();
    int result = runModal(dialog,
                          [this]
                          {
                              clickListRow(list(0), 1);
                              clickWindow(button(CImplantsDialog::ID_CANCEL));
                          });
    EXPECT_EQ(result, 0);
    // The remembered row changes only with OK.
    open();
    // Nothing is preselected, because the remembered choice was cleared in SetUp and Cancel does
    // not store one.
    EXPECT_EQ(list(0)->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), -1);
}

TEST_F(ImplantsDialogTest, AnUnreadableCatalogueLeavesNothingToChoose)
{
    // An unclosed document, text that is not XML, and a document whose root is not Catalog.
    for (const char* xml :
         {"<Catalog><Implants diameter=\"4\">", "not xml at all",
          "<Other><Implants diameter=\"4\"><Implant length=\"9\"/></Implants></Other>"})
    {
        SCOPED_TRACE(xml);
        std::ofstream(folder + "/bad.xml") << xml;
        (*catalogue())->clear();
        (*catalogue())->load(folder + "/bad.xml");
        open();
        for (int tab = 0; tab < CImplantsDialog::TABS; ++tab)
            EXPECT_EQ(list(tab)->GetItemCount(), 0);
        CPromptAnswers answers;
        int result = runModal(dialog,
                              [this]
                              {
                                  // OK with nothing chosen raises one message and keeps the dialog
                                  // open; Cancel then ends it with 0.
                                  clickWindow(button(CImplantsDialog::ID_OK));
                                  clickWindow(button(CImplantsDialog::ID_CANCEL));
                              });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(answers.messages().size(), 1u);
    }
    destroyAndPump(dialog);
    dialog = new CImplantsDialog(nullptr);
    // Filling from a null source reports failure.
    EXPECT_FALSE(dialog->fillList(nullptr));
}

TEST_F(ImplantsDialogTest, TheShippedCatalogueFillsEveryTab)
{
    const std::string shipped = sourceDir() + "/resources/implants/catalog.xml";
    // The file is what its script writes.
    {
        const char* python = std::getenv("OSTRADA_PYTHON");
        const std::string written = folder + "/written.xml";
        // OSTRADA_PYTHON picks the interpreter; an unset or empty value falls back to
        // /usr/bin/python3.
        const std::string command = std::string(python && *python ? python : "/usr/bin/python3") +
                                    " '" + sourceDir() + "/tools/make_implant_catalog.py' '" +
                                    written + "'";
        // A non-zero status means the script failed or could not run; the comparison below would
        // then be meaningless.
        ASSERT_EQ(std::system(command.c_str()), 0);
        auto read = [](const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            // Reads the whole file in binary mode, so the comparison is byte for byte.
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_EQ(read(written), read(shipped)) << "run tools/make_implant_catalog.py";
    }
    data::CImplantDB db;
    ASSERT_TRUE(db.parseCatalog(shipped)) << shipped;
    std::set<int> tabs;
    std::set<std::string> categories;
    std::set<int> ids;
    size_t types = 0;
    for (const data::SImplantFamily& family : db.getFamilies())
    {
        SCOPED_TRACE(family.system);
        // Starts at PRODUCER_TABS, the Others tab, and moves only on an exact producer name match.
        int tab = CImplantsDialog::PRODUCER_TABS;
        for (int t = 0; t < CImplantsDialog::PRODUCER_TABS; ++t)
            if (family.producer == CImplantsDialog::PRODUCER_NAMES[t]) tab = t;
        tabs.insert(tab);
        categories.insert(family.category);
        EXPECT_GE(family.diameter, 3.0f);
        EXPECT_LE(family.diameter, 6.0f);
        EXPECT_FALSE(family.typeIds.empty());
        for (int id : family.typeIds)
        {
            // Ids must be unique across all families, not only within one.
            EXPECT_TRUE(ids.insert(id).second) << "id " << id << " used twice";
            ++types;
            const data::CImplantTypeDescriptor& d = db.findType(id)->descriptor;
            EXPECT_GE(d.length, 6.0f);
            EXPECT_LE(d.length, 16.0f);
            // Three sections that fit the length, every radius given and sensible.
            EXPECT_GE(d.lh, 0.0f);
            EXPECT_GT(d.lb, 0.0f);
            EXPECT_LT(d.lh + d.lb, d.length);
            for (float r : {d.r1, d.r1e, d.r2, d.r2e, d.r3, d.r4})
            {
                EXPECT_GT(r, 0.3f);
                EXPECT_LE(r, 1.4f);
            }
            EXPECT_FLOAT_EQ(d.radius * 2.0f, family.diameter);
        }
    }
    // Every tab, Others included, receives at least one family.
    EXPECT_EQ(tabs, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(categories, (std::set<std::string>{"bone-level", "tissue-level"}));

    // The dialog shows all of it.
    (*catalogue())->clear();
    (*catalogue())->load(shipped);
    open();
    size_t implantRows = 0;
    for (int tab = 0; tab < CImplantsDialog::TABS; ++tab)
        for (long row = 0; row < list(tab)->GetItemCount(); ++row)
            implantRows += static_cast<long>(list(tab)->GetItemData(row)) >= 0;
    EXPECT_EQ(implantRows, types);
    showTab(1);
    ASSERT_TRUE(showAndWait(dialog));
    saveScreenshot("implants_dialog");
}
