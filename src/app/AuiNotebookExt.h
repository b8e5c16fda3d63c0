#pragma once

#include <wx/aui/auibook.h>

#include <map>
#include <vector>

//! The main frame's tabbed notebook with a registry of pages: every panel and view is
//! created once, registered under an int key, and from then on only enters and leaves
//! the notebook; closing a tab never destroys its window.
//!
//! The arrangement of tab frames can be written as a layout string and read back:
//! frames "@" manager-layout, where frames are "|"-separated entries
//! "pane-name=" followed by ","-separated tabs, each a page key with an optional marker:
//! "*" the notebook's current page, "+" the active page of its tab frame.
//!
//! A hidden page remembers its tab frame and comes back to it; a tab frame emptied by
//! hiding keeps its place in the layout until a page of it returns. Pages are views or
//! panels, and a page without a place of its own goes to a tab frame of its own kind.
class CAuiNotebookExt : public wxAuiNotebook
{
public:
    enum EKind
    {
        PANEL_PAGE,
        VIEW_PAGE,
    };

    struct SPage
    {
        wxWindow* window = nullptr;
        wxString caption;
        EKind kind = PANEL_PAGE;
    };

    CAuiNotebookExt(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxAUI_NB_DEFAULT_STYLE);
    ~CAuiNotebookExt() override;

    //! Registers a window under key (not adding it to the notebook). False for a null
    //! window or a key already taken; the first registration stays.
    bool registerPanel(int key, wxWindow* window, const wxString& caption, EKind kind = PANEL_PAGE);

    //! Whether window is registered under key.
    bool isRegistered(int key, const wxWindow* window) const;

    //! The record of key; throws tvk::base::CError for an unregistered key.
    const SPage& findPage(int key) const;
    //! The key of a registered window; throws tvk::base::CError for any other window.
    int findPageKey(wxWindow* window) const;

    //! Adds the page where it was before it was hidden and selects it: in its former tab
    //! frame among the pages it stood between, or in a tab frame of its own kind when
    //! that frame is gone, or in a new one. Nothing when it is already in the notebook.
    void showPage(int key);
    //! Takes the page out of the notebook without destroying it, remembering its place;
    //! nothing when it is out.
    void hidePage(int key);
    bool isPageShown(int key) const;

    //! The layout string of the present arrangement.
    wxString savePerspective();
    //! Rebuilds the arrangement from a layout string. Unknown keys, keys named twice,
    //! unknown markers and a damaged manager part are skipped; false only when the
    //! present pages cannot be taken out. The places of hidden pages are forgotten.
    bool loadPerspective(const wxString& layout);

private:
    //! Where and how large a tab frame was at one moment.
    struct SFrameState
    {
        wxString pane;               //!< pane description, the present size as best size
        std::vector<wxString> dock;  //!< names of the frames in its dock, in order
        int direction = 0;
        int area = 0;
    };

    //! The pane name of the tab frame holding the tab control.
    wxString frameName(wxAuiTabCtrl* ctrl);
    //! The tab control of the tab frame named name, or null.
    wxAuiTabCtrl* tabCtrlNamed(const wxString& name);
    //! Every tab control in the manager's pane order.
    std::vector<wxAuiTabCtrl*> tabCtrls();
    //! Whether every page of the tab control is of that kind (false when it is empty).
    bool holdsOnly(wxAuiTabCtrl* ctrl, EKind kind);
    //! The state of every tab frame by pane name.
    std::map<wxString, SFrameState> frameStates();
    //! The names of the tab frames in the pane's dock, in order.
    std::vector<wxString> dockOf(const wxAuiPaneInfo& pane);
    //! The state with the frames emptied from its dock put back into the dock's order.
    SFrameState withVacated(SFrameState state) const;
    //! Moves the tab frame of ctrl to a remembered place, between the frames it stood
    //! between when they are still in that dock.
    void placeAt(wxAuiTabCtrl* ctrl, const SFrameState& place);
    //! For a page without a place of its own: the current page's tab control when it
    //! holds only pages of that kind, else the largest one that does; null for none.
    wxAuiTabCtrl* tabCtrlOfKind(EKind kind);
    //! The pages of a tab frame in order, its hidden pages among the shown ones where
    //! they stood.
    std::vector<int> frameOrder(const wxString& name, wxAuiTabCtrl* ctrl);
    //! Adds the page to the tab control among the pages it stood between.
    void insertPage(int key, wxAuiTabCtrl* ctrl, const std::vector<int>& order);
    //! Puts the page alone into a new tab frame; answers its tab control.
    wxAuiTabCtrl* newTabFrame(int key);
    //! After the tab frame of ctrl came back or was made: who fills the centre.
    void settleCentre(wxAuiTabCtrl* ctrl, EKind kind);
    //! Takes a tab frame that stands in for the centre back to its own place.
    void sendHome(wxAuiTabCtrl* ctrl);
    //! After the centre's tab frame went: a frame of the same kind fills the centre.
    void replaceCentre(const std::map<wxString, SFrameState>& before, EKind kind);
    //! The tab control whose tab frame is the pane window, or null.
    wxAuiTabCtrl* tabCtrlOfFrame(wxWindow* frame);
    //! Gives the tab frame holding the tab control a pane name, unless another pane
    //! has it already.
    void nameTabFrame(wxAuiTabCtrl* ctrl, const wxString& name);

    std::map<int, SPage> m_pages;
    // Hidden page -> pane name of the tab frame it left.
    std::map<int, wxString> m_places;
    // Tab frame -> its pages in order, hidden ones included.
    std::map<wxString, std::vector<int>> m_orders;
    // Tab frames emptied by hiding -> their places, to come back to.
    std::map<wxString, SFrameState> m_vacated;
    // Tab frames filling the centre for one that is gone -> their own places.
    std::map<wxString, SFrameState> m_standIns;

    wxDECLARE_CLASS(CAuiNotebookExt);
};
