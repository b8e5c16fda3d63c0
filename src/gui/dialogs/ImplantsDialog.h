#pragma once

#include "data/implants/ImplantTypeDescriptor.h"

#include <wx/dialog.h>

#include <vector>

class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxBookCtrlEvent;

namespace data
{
class CImplantDB;
}

//! The choice of an implant type from the implant catalogue (storage entry 1245): one tab
//! per known producer and "Others", each system a header row followed by a row per size.
//! The last choice is remembered for the next time the dialog opens.
class CImplantsDialog : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS(CImplantsDialog);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_IMPLANTS_DIALOG = 10012,
        ID_NOTEBOOK = 10124,
        ID_PAGE_1 = 10125,
        ID_PAGE_2 = 10126,
        ID_LIST_2 = 10127,
        ID_PAGE_3 = 10128,
        ID_LIST_3 = 10129,
        ID_PAGE_OTHERS = 10130,
        ID_LIST_OTHERS = 10131,
        ID_LIST_1 = 10315,
        ID_OK = 10316,
        ID_CANCEL = 10317
    };

    static constexpr int PRODUCER_TABS = 3;
    static constexpr int TABS = PRODUCER_TABS + 1;
    //! The producers of the first three tabs, in tab order: a catalogue system is listed
    //! on the tab whose name equals its "producer" text exactly, otherwise on "Others".
    //! The shipped catalogue (implants/catalog.xml) uses these names.
    static const char* const PRODUCER_NAMES[PRODUCER_TABS];
    //! Side of the pictures in the lists, pixels.
    static constexpr int PICTURE_SIZE = 64;

    CImplantsDialog();
    CImplantsDialog(wxWindow* parent, wxWindowID id = ID_IMPLANTS_DIALOG,
                    const wxString& caption = wxEmptyString,
                    const wxPoint& position = wxDefaultPosition,
                    const wxSize& size = wxSize(520, 400),
                    long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    ~CImplantsDialog() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_IMPLANTS_DIALOG,
                const wxString& caption = wxEmptyString,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(520, 400),
                long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    void CreateControls();

    //! Fills the lists from the catalogue of entry 1245, which stays locked meanwhile, and
    //! restores the last choice. False when the entry holds no catalogue.
    bool fillList();
    //! The same from a catalogue at hand; false, with empty lists, for none.
    bool fillList(const data::CImplantDB* catalogue);

    //! The chosen type, read after ShowModal() answered 1; an empty choice has a
    //! negative length.
    const data::CImplantTypeDescriptor& getChosenImplant() const { return m_chosen; }

    wxNotebook* getNotebook() const { return m_notebook; }
    //! The list of tab 0 .. 3 (3 is "Others").
    wxListCtrl* getList(int tab) const { return m_lists[tab]; }

    //! "icons/tick.png" and "icons/delete.png"; the null bitmap for other names.
    static wxBitmap GetBitmapResource(const wxString& name);

    //! Forgets the remembered tab and row (as at program start).
    static void forgetLastChoice();

private:
    void init();
    //! The tab of a producer text.
    static int tabOf(const std::string& producer);
    //! A picture file named by the catalogue, fitted to the list's picture size; -1 when
    //! it cannot be read.
    int addPicture(wxListCtrl* list, const std::string& file);
    void restoreLastChoice();

    void OnPageChanged(wxBookCtrlEvent& event);
    void OnListItemSelected(wxListEvent& event);
    void OnListItemActivated(wxListEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxNotebook* m_notebook = nullptr;
    wxListCtrl* m_lists[TABS] = {};
    data::CImplantTypeDescriptor m_chosen;
    std::vector<data::CImplantTypeDescriptor> m_records;

    // The last choice, kept for the program's lifetime.
    static int s_lastTab;
    static int s_lastRow;
};
