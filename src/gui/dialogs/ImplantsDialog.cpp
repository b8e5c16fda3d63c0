/*
 * A dialog for choosing one implant from the catalogue held in the data storage, with a notebook
 * tab for each known producer and one for the rest. fillList builds every list: family header rows
 * carry -1 as item data, and implant rows carry an index into m_records, a flat copy of the
 * descriptors. Selecting a row copies its record into m_chosen, and OK refuses a choice whose
 * length is negative, which is how emptyChoice marks nothing chosen. The static s_lastTab and
 * s_lastRow carry the choice over to the next dialog, where fillList restores it.
 */
#include "gui/dialogs/ImplantsDialog.h"

#include "data/implants/ImplantDB.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "gui/dialogs/DialogParts.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/Resources.h"

#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(CImplantsDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(CImplantsDialog, wxDialog)
    EVT_NOTEBOOK_PAGE_CHANGED(CImplantsDialog::ID_NOTEBOOK, CImplantsDialog::OnPageChanged)
    EVT_LIST_ITEM_SELECTED(CImplantsDialog::ID_LIST_1, CImplantsDialog::OnListItemSelected)
    EVT_LIST_ITEM_SELECTED(CImplantsDialog::ID_LIST_2, CImplantsDialog::OnListItemSelected)
    EVT_LIST_ITEM_SELECTED(CImplantsDialog::ID_LIST_3, CImplantsDialog::OnListItemSelected)
    EVT_LIST_ITEM_SELECTED(CImplantsDialog::ID_LIST_OTHERS, CImplantsDialog::OnListItemSelected)
    EVT_LIST_ITEM_ACTIVATED(CImplantsDialog::ID_LIST_1, CImplantsDialog::OnListItemActivated)
    EVT_LIST_ITEM_ACTIVATED(CImplantsDialog::ID_LIST_2, CImplantsDialog::OnListItemActivated)
    EVT_LIST_ITEM_ACTIVATED(CImplantsDialog::ID_LIST_3, CImplantsDialog::OnListItemActivated)
    EVT_LIST_ITEM_ACTIVATED(CImplantsDialog::ID_LIST_OTHERS, CImplantsDialog::OnListItemActivated)
    EVT_BUTTON(CImplantsDialog::ID_OK, CImplantsDialog::OnOk)
    EVT_BUTTON(CImplantsDialog::ID_CANCEL, CImplantsDialog::OnCancel)
wxEND_EVENT_TABLE();
// clang-format on

const char* const CImplantsDialog::PRODUCER_NAMES[PRODUCER_TABS] = {
    wxTRANSLATE("Producer A"), wxTRANSLATE("Producer B"), wxTRANSLATE("Producer C")};
int CImplantsDialog::s_lastTab = -1;
int CImplantsDialog::s_lastRow = -1;

namespace
{
// Every size set to -1 marks "nothing chosen"; OnOk tests only the length.
data::CImplantTypeDescriptor emptyChoice()
{
    data::CImplantTypeDescriptor d;
    d.radius = d.r1 = d.r1e = d.r2 = d.r2e = d.r3 = d.r4 = d.length = -1.0f;
    d.lh = d.lb = 0.0f;
    d.typeId = 0;
    d.pilot = 0.0f;
    return d;
}

//! The picture scaled to fit the square, centred on a transparent background.
wxBitmap fitPicture(const wxImage& picture, int side)
{
    // Example: a 200x100 picture with side 48 gives scale 0.24 and a 48x24 image, pasted at offset
    // (0, 12) on a 48x48 canvas. The max with 1 keeps a very thin picture from shrinking to zero
    // pixels.
    wxImage image = picture;
    const double scale =
        std::min(double(side) / image.GetWidth(), double(side) / image.GetHeight());
    const int w = std::max(1, static_cast<int>(image.GetWidth() * scale));
    const int h = std::max(1, static_cast<int>(image.GetHeight() * scale));
    image.Rescale(w, h, wxIMAGE_QUALITY_HIGH);
    // Alpha is added before Resize so that the area Resize adds around the picture is transparent.
    if (!image.HasAlpha()) image.InitAlpha();
    image.Resize(wxSize(side, side), wxPoint((side - w) / 2, (side - h) / 2));
    return wxBitmap(image);
}

// One decimal place: 10 shows as "10.0" and 3.5 as "3.5".
wxString sizeText(float millimetres) { return wxString::Format("%.1f", millimetres); }
}  // namespace

CImplantsDialog::CImplantsDialog() { init(); }

CImplantsDialog::CImplantsDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                                 const wxPoint& position, const wxSize& size, long style)
{
    init();
    Create(parent, id, caption, position, size, style);
}

CImplantsDialog::~CImplantsDialog() = default;

void CImplantsDialog::init()
{
    m_notebook = nullptr;
    std::fill(std::begin(m_lists), std::end(m_lists), nullptr);
    m_chosen = emptyChoice();
    m_records.clear();
}

// Clears the remembered tab and row, which all instances share, so the next dialog opens with
// nothing preselected.
void CImplantsDialog::forgetLastChoice()
{
    s_lastTab = -1;
    s_lastRow = -1;
}

bool CImplantsDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                             const wxPoint& position, const wxSize& size, long style)
{
    return gui::createDialog(this, parent, id, caption, position, size, style,
                             [this] { CreateControls(); });
}

void CImplantsDialog::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* notebookRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(notebookRow, 1, wxEXPAND | wxALL, 5);
    m_notebook =
        new wxNotebook(this, ID_NOTEBOOK, wxDefaultPosition, wxDefaultSize, wxBK_TOP | wxNO_BORDER);
    notebookRow->Add(m_notebook, 1, wxEXPAND);

    const int pageIds[TABS] = {ID_PAGE_1, ID_PAGE_2, ID_PAGE_3, ID_PAGE_OTHERS};
    const int listIds[TABS] = {ID_LIST_1, ID_LIST_2, ID_LIST_3, ID_LIST_OTHERS};
    for (int tab = 0; tab < TABS; ++tab)
    {
        auto* page = new wxPanel(m_notebook, pageIds[tab], wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER);
        auto* pageSizer = new wxBoxSizer(wxVERTICAL);
        page->SetSizer(pageSizer);
        auto* listRow = new wxBoxSizer(wxHORIZONTAL);
        pageSizer->Add(listRow, 1, wxEXPAND | wxALL, 5);
        // One implant is chosen, on every tab alike.
        m_lists[tab] = new wxListCtrl(page, listIds[tab], wxDefaultPosition, wxSize(520, 450),
                                      wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES);
        m_lists[tab]->SetToolTip(_("Listing of all available implants."));
        listRow->Add(m_lists[tab], 1, wxEXPAND);
        // The first PRODUCER_TABS tabs take the translated producer names as captions; the last
        // tab is "Others".
        const wxString caption =
            tab < PRODUCER_TABS ? wxGetTranslation(PRODUCER_NAMES[tab]) : _("Others");
        m_notebook->AddPage(page, caption);
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 0);
    gui::addBitmapButton(this, buttons, ID_OK, GetBitmapResource("icons/tick.png"),
                         _("Use the selected implant"));
    gui::addBitmapButton(this, buttons, ID_CANCEL, GetBitmapResource("icons/delete.png"),
                         _("Cancel"));
    SetEscapeId(ID_CANCEL);
}

wxBitmap CImplantsDialog::GetBitmapResource(const wxString& name)
{
    if (name == "icons/tick.png") return gui::loadBitmapResource(name, wxART_TICK_MARK);
    if (name == "icons/delete.png") return gui::loadBitmapResource(name, wxART_CROSS_MARK);
    return wxNullBitmap;
}

bool CImplantsDialog::fillList()
{
    // Opens the catalogue entry of the storage for reading. A null catalogue makes fillList return
    // false after clearing the lists.
    data::CObjectPtr<data::CImplantDB> catalogue(
        data::CDataStorage::getInstance()->getEntry(data::Storage::ImplantDB, data::ENTRY_READ));
    return fillList(catalogue.get());
}

// Compares against the untranslated names. Any other producer, including an empty one, goes to the
// last tab, index PRODUCER_TABS.
int CImplantsDialog::tabOf(const std::string& producer)
{
    for (int tab = 0; tab < PRODUCER_TABS; ++tab)
        if (producer == PRODUCER_NAMES[tab]) return tab;
    return PRODUCER_TABS;
}

int CImplantsDialog::addPicture(wxListCtrl* list, const std::string& file)
{
    // -1 means no picture: no file name, no file found, or an image that cannot be loaded. The
    // caller then leaves that cell without an image.
    if (file.empty()) return -1;
    const wxString path = gui::findResourceFile("implants/" + wxString::FromUTF8(file.c_str()));
    if (path.empty()) return -1;
    gui::ensureImageHandlers();
    // Silences the toolkit's log, so an unreadable picture only leaves its row without one instead
    // of showing an error.
    wxLogNull quiet;
    wxImage picture;
    if (!picture.LoadFile(path, wxBITMAP_TYPE_ANY) || !picture.IsOk()) return -1;
    // The index is a place in this list's own image list, so it is valid only for the list the
    // picture was added to.
    return list->GetImageList(wxIMAGE_LIST_SMALL)->Add(fitPicture(picture, PICTURE_SIZE));
}

bool CImplantsDialog::fillList(const data::CImplantDB* catalogue)
{
    // Clears m_records and rebuilds every list's columns and image list, so a second call replaces
    // the old content. The lists stay hidden while they are filled.
    m_records.clear();
    for (wxListCtrl* list : m_lists)
    {
        list->Hide();
        list->ClearAll();
        // The list takes ownership of the image list, so each refill starts from an empty one.
        list->AssignImageList(new wxImageList(PICTURE_SIZE, PICTURE_SIZE, true, 1),
                              wxIMAGE_LIST_SMALL);
        list->InsertColumn(0, wxEmptyString, wxLIST_FORMAT_CENTRE, PICTURE_SIZE + 8);
        list->InsertColumn(1, _("System"), wxLIST_FORMAT_CENTRE, 170);
        list->InsertColumn(2, _("Label"), wxLIST_FORMAT_CENTRE, PICTURE_SIZE + 8);
        list->InsertColumn(3, _("Diameter"), wxLIST_FORMAT_CENTRE, 70);
        list->InsertColumn(4, _("Length"), wxLIST_FORMAT_CENTRE, 70);
        list->InsertColumn(5, _("Note"), wxLIST_FORMAT_CENTRE, 60);
    }
    // With no catalogue, the lists keep only their columns and stay hidden.
    if (!catalogue) return false;

    // Pictures first: a list sizes its rows to its pictures when it draws them first.
    struct SPlaced
    {
        const data::SImplantFamily* family;
        int tab;
        int picture;
        // Holds one entry for each of family.typeIds, -1 when the type is unknown or has no
        // picture, so it lines up with typeIds by position below.
        std::vector<int> implantPictures;
    };
    std::vector<SPlaced> placed;
    for (const data::SImplantFamily& family : catalogue->getFamilies())
    {
        const int tab = tabOf(family.producer);
        SPlaced p{&family, tab, addPicture(m_lists[tab], family.image), {}};
        for (int id : family.typeIds)
        {
            const data::SImplantEntry* entry = catalogue->findType(id);
            p.implantPictures.push_back(entry ? addPicture(m_lists[tab], entry->image) : -1);
        }
        placed.push_back(std::move(p));
    }

    long rows[TABS] = {0, 0, 0, 0};
    for (const SPlaced& p : placed)
    {
        wxListCtrl* list = m_lists[p.tab];
        const wxString diameter = sizeText(p.family->diameter);

        // The family header row holds the system name, diameter and picture. Its item data -1
        // makes selecting it clear the choice.
        const long header = list->InsertItem(rows[p.tab]++, wxEmptyString, -1);
        list->SetItem(header, 1, wxString::FromUTF8(p.family->system.c_str()));
        list->SetItem(header, 3, diameter);
        list->SetItemData(header, -1);
        if (p.picture >= 0) list->SetItemColumnImage(header, 0, p.picture);

        // Example: the catalogue's first family with two known types gives rows 0, 1 and 2 on its
        // tab, with item data -1, 0 and 1.
        for (size_t i = 0; i < p.family->typeIds.size(); ++i)
        {
            const data::SImplantEntry* entry = catalogue->findType(p.family->typeIds[i]);
            // A type the catalogue cannot find gets no row, but its -1 in implantPictures keeps
            // the positions aligned.
            if (!entry) continue;
            m_records.push_back(entry->descriptor);
            const long row = list->InsertItem(rows[p.tab]++, wxEmptyString, -1);
            list->SetItemData(row, static_cast<long>(m_records.size() - 1));
            list->SetItem(row, 3, diameter);
            list->SetItem(row, 4, sizeText(entry->descriptor.length));
            if (p.implantPictures[i] >= 0) list->SetItemColumnImage(row, 2, p.implantPictures[i]);
        }
    }
    // Runs before the lists are shown, once every row and its item data exist.
    restoreLastChoice();
    for (wxListCtrl* list : m_lists) list->Show();
    Layout();
    return true;
}

void CImplantsDialog::restoreLastChoice()
{
    // A remembered tab is used only while it is in range, and the row only if the refilled list
    // still has that many rows.
    if (s_lastTab < 0 || s_lastTab >= static_cast<int>(m_notebook->GetPageCount())) return;
    // ChangeSelection switches the tab without sending a page-changed event.
    m_notebook->ChangeSelection(s_lastTab);
    wxListCtrl* list = m_lists[s_lastTab];
    if (s_lastRow < 0 || s_lastRow >= list->GetItemCount()) return;
    list->SetItemState(s_lastRow, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->EnsureVisible(s_lastRow);
    // The choice follows the row whether or not the list reports its own selection.
    const long index = list->GetItemData(s_lastRow);
    // A header row has item data -1, so it leaves m_chosen unchanged.
    if (index >= 0 && index < static_cast<long>(m_records.size())) m_chosen = m_records[index];
}

// Passes the event on so that the notebook's own page-change handling still runs.
void CImplantsDialog::OnPageChanged(wxBookCtrlEvent& event) { event.Skip(); }

// Header rows carry -1 and reset the choice to empty, so OK then asks for an implant.
void CImplantsDialog::OnListItemSelected(wxListEvent& event)
{
    const long index = event.GetData();
    if (index < 0 || index >= static_cast<long>(m_records.size()))
        m_chosen = emptyChoice();
    else
        m_chosen = m_records[index];
    // Only the tab is remembered here; the row is read in OnOk, so a cancelled dialog still
    // changes s_lastTab.
    s_lastTab = m_notebook->GetSelection();
}

void CImplantsDialog::OnListItemActivated(wxListEvent&) {}

void CImplantsDialog::OnOk(wxCommandEvent&)
{
    // A negative length is the mark that emptyChoice sets for nothing chosen.
    if (m_chosen.length < 0.0f)
    {
        gui::messageBox(_("Please, choose an implant!"), _("Error"), wxOK | wxICON_ERROR, this);
        return;
    }
    s_lastRow = -1;
    if (s_lastTab >= 0 && s_lastTab < TABS)
        s_lastRow = m_lists[s_lastTab]->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    gui::endDialog(this, 1);
}

void CImplantsDialog::OnCancel(wxCommandEvent&) { gui::endDialog(this, 0); }
