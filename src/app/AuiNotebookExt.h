#pragma once

#include <wx/aui/auibook.h>

#include <map>

//! The main frame's tabbed notebook with a registry of pages: every panel and view is
//! created once, registered under an int key, and from then on only enters and leaves
//! the notebook; closing a tab never destroys its window.
//!
//! The arrangement of tab frames can be written as a layout string and read back:
//! frames "@" manager-layout, where frames are "|"-separated entries
//! "pane-name=" followed by ","-separated tabs, each a page key with an optional marker:
//! "*" the notebook's current page, "+" the active page of its tab frame.
class CAuiNotebookExt : public wxAuiNotebook
{
public:
    struct SPage
    {
        wxWindow* window = nullptr;
        wxString caption;
    };

    CAuiNotebookExt(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxAUI_NB_DEFAULT_STYLE);
    ~CAuiNotebookExt() override;

    //! Registers a window under key (not adding it to the notebook). False for a null
    //! window or a key already taken; the first registration stays.
    bool registerPanel(int key, wxWindow* window, const wxString& caption);

    //! Whether window is registered under key.
    bool isRegistered(int key, const wxWindow* window) const;

    //! The record of key; throws tvk::base::CError for an unregistered key.
    const SPage& findPage(int key) const;
    //! The key of a registered window; throws tvk::base::CError for any other window.
    int findPageKey(wxWindow* window) const;

    //! Adds the page as the last tab of the active tab frame and selects it; nothing when
    //! it is already in the notebook.
    void showPage(int key);
    //! Takes the page out of the notebook without destroying it; nothing when it is out.
    void hidePage(int key);
    bool isPageShown(int key) const;

    //! The layout string of the present arrangement.
    wxString savePerspective();
    //! Rebuilds the arrangement from a layout string. Unknown keys, keys named twice,
    //! unknown markers and a damaged manager part are skipped; false only when the
    //! present pages cannot be taken out.
    bool loadPerspective(const wxString& layout);

private:
    //! The tab control whose tab frame is the pane window, or null.
    wxAuiTabCtrl* tabCtrlOfFrame(wxWindow* frame);
    //! Gives the tab frame holding the tab control a pane name, unless another pane
    //! has it already.
    void nameTabFrame(wxAuiTabCtrl* ctrl, const wxString& name);

    std::map<int, SPage> m_pages;

    wxDECLARE_CLASS(CAuiNotebookExt);
};
