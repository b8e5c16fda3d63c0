#include "app/AuiNotebookExt.h"

#include "base/Exception.h"

#include <set>

wxIMPLEMENT_CLASS(CAuiNotebookExt, wxAuiNotebook);

namespace
{
const char* const DUMMY_PANE = "dummy";
const char* const FIND_PAGE_FAILED = "Method CCAuiNotebookExt::findPage() failed";

// A page key as written by savePerspective: decimal digits, optionally signed.
bool parseKey(const wxString& text, int& key)
{
    long value = 0;
    if (text.empty() || !text.ToLong(&value) || value < INT_MIN || value > INT_MAX) return false;
    key = static_cast<int>(value);
    return true;
}
}  // namespace

CAuiNotebookExt::CAuiNotebookExt(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxAuiNotebook(parent, id, pos, size, style | wxCLIP_CHILDREN)
{
    if (m_dummyWnd)
        m_dummyWnd->SetWindowStyleFlag(m_dummyWnd->GetWindowStyleFlag() | wxCLIP_CHILDREN);
}

CAuiNotebookExt::~CAuiNotebookExt() { m_pages.clear(); }

bool CAuiNotebookExt::registerPanel(int key, wxWindow* window, const wxString& caption)
{
    if (!window) return false;
    window->SetWindowStyleFlag(window->GetWindowStyleFlag() | wxCLIP_CHILDREN);
    return m_pages.emplace(key, SPage{window, caption}).second;
}

bool CAuiNotebookExt::isRegistered(int key, const wxWindow* window) const
{
    const auto it = m_pages.find(key);
    return it != m_pages.end() && it->second.window == window;
}

const CAuiNotebookExt::SPage& CAuiNotebookExt::findPage(int key) const
{
    const auto it = m_pages.find(key);
    if (it == m_pages.end()) TVK_THROW_ERROR(FIND_PAGE_FAILED);
    return it->second;
}

int CAuiNotebookExt::findPageKey(wxWindow* window) const
{
    for (const auto& [key, page] : m_pages)
        if (page.window == window) return key;
    TVK_THROW_ERROR(FIND_PAGE_FAILED);
}

void CAuiNotebookExt::showPage(int key)
{
    const SPage& page = findPage(key);
    if (FindPage(page.window) != wxNOT_FOUND) return;
    Freeze();
    AddPage(page.window, page.caption, false);
    page.window->Show();
    SetSelection(FindPage(page.window));
    Thaw();
}

void CAuiNotebookExt::hidePage(int key)
{
    const SPage& page = findPage(key);
    const int index = FindPage(page.window);
    if (index == wxNOT_FOUND) return;
    Freeze();
    page.window->Hide();
    RemovePage(index);
    Thaw();
}

bool CAuiNotebookExt::isPageShown(int key) const
{
    return FindPage(findPage(key).window) != wxNOT_FOUND;
}

wxAuiTabCtrl* CAuiNotebookExt::tabCtrlOfFrame(wxWindow* frame)
{
    for (wxWindow* child : GetChildren())
    {
        auto* ctrl = dynamic_cast<wxAuiTabCtrl*>(child);
        if (ctrl && GetTabFrameFromTabCtrl(ctrl) == frame) return ctrl;
    }
    return nullptr;
}

void CAuiNotebookExt::nameTabFrame(wxAuiTabCtrl* ctrl, const wxString& name)
{
    wxWindow* frame = GetTabFrameFromTabCtrl(ctrl);
    if (!frame || name.empty() || name == DUMMY_PANE) return;
    // Two panes of one name would make the manager's layout text ambiguous.
    if (m_mgr.GetPane(name).IsOk()) return;
    wxAuiPaneInfo& pane = m_mgr.GetPane(frame);
    if (pane.IsOk()) pane.Name(name);
}

wxString CAuiNotebookExt::savePerspective()
{
    wxString result;
    const wxWindow* current = m_curPage >= 0 && m_curPage < int(m_tabs.GetPageCount())
                                  ? m_tabs.GetWindowFromIdx(m_curPage)
                                  : nullptr;
    wxAuiPaneInfoArray& panes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        const wxAuiPaneInfo& pane = panes.Item(i);
        if (pane.name == DUMMY_PANE) continue;
        wxAuiTabCtrl* ctrl = tabCtrlOfFrame(pane.window);
        if (!ctrl) continue;
        if (!result.empty()) result += "|";
        result += pane.name + "=";
        const int active = ctrl->GetActivePage();
        for (size_t t = 0; t < ctrl->GetPageCount(); ++t)
        {
            wxWindow* window = ctrl->GetWindowFromIdx(t);
            if (t > 0) result += ",";
            if (window == current)
                result += "*";
            else if (int(t) == active)
                result += "+";
            result << findPageKey(window);
        }
    }
    return result + "@" + m_mgr.SavePerspective();
}

bool CAuiNotebookExt::loadPerspective(const wxString& layout)
{
    while (GetPageCount() > 0)
    {
        wxWindow* window = GetPage(0);
        wxAuiTabCtrl* ctrl = nullptr;
        int index = 0;
        if (!FindTab(window, &ctrl, &index)) return false;
        window->Hide();
        if (!RemovePage(0)) return false;
    }
    RemoveEmptyTabFrames();

    const wxString frames = layout.BeforeFirst('@');
    const wxString managerText = layout.AfterFirst('@');

    std::set<wxWindow*> placed;
    wxWindow* selected = nullptr;
    for (const wxString& entry : wxSplit(frames, '|', '\0'))
    {
        if (entry.empty()) continue;
        const wxString name = entry.BeforeFirst('=');
        wxAuiTabCtrl* ctrl = nullptr;
        wxWindow* active = nullptr;
        for (const wxString& tab : wxSplit(entry.AfterFirst('='), ',', '\0'))
        {
            if (tab.empty()) continue;
            const wxChar marker = tab[0];
            int key = 0;
            if (!parseKey(marker == '*' || marker == '+' ? tab.Mid(1) : tab, key)) continue;
            const auto it = m_pages.find(key);
            // A key named twice would place one window twice: the first place holds.
            if (it == m_pages.end() || !placed.insert(it->second.window).second) continue;
            wxWindow* window = it->second.window;
            if (!ctrl)
            {
                const bool first = GetPageCount() == 0;
                AddPage(window, it->second.caption, false);
                // The first page of every further frame gets a tab frame of its own.
                if (!first) Split(FindPage(window), wxBOTTOM);
                int index = 0;
                if (!FindTab(window, &ctrl, &index)) continue;
                nameTabFrame(ctrl, name);
            }
            else
            {
                wxAuiNotebookPage info;
                info.window = window;
                info.caption = it->second.caption;
                info.active = false;
                window->Reparent(this);
                m_tabs.AddPage(window, info);
                ctrl->AddPage(window, info);
            }
            if (marker == '+') active = window;
            if (marker == '*') selected = window;
        }
        if (!ctrl) continue;
        if (active)
            ctrl->SetActivePage(active);
        else
            ctrl->SetActivePage(size_t(0));
        ctrl->DoShowHide();
    }

    if (!managerText.empty()) m_mgr.LoadPerspective(managerText, false);
    // A damaged or foreign manager text may hide or float the tab frames or show the
    // placeholder: every tab frame stays docked and shown, the placeholder hidden.
    wxAuiPaneInfoArray& panes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        wxAuiPaneInfo& pane = panes.Item(i);
        if (pane.name == DUMMY_PANE)
            pane.Hide();
        else
            pane.Show().Dock();
    }
    m_mgr.Update();
    UpdateTabCtrlHeight();
    DoSizing();

    m_curPage = -1;
    if (!selected && GetPageCount() > 0) selected = GetPage(0);
    if (selected) SetSelection(FindPage(selected));
    return true;
}
