/*
 * A wxAuiNotebook that knows its pages by integer key, hides and shows them again where they
 * stood, and saves and restores its arrangement as text. hidePage records the name of the page's
 * tab frame in m_places and that frame's tab order in m_orders, and when the frame's last page
 * leaves, the frame's pane state in m_vacated. showPage uses these to put the page back among its
 * neighbours, or to rebuild the vacated frame at its old dock position; otherwise it uses a frame
 * holding only pages of the same kind, or splits off a new one. m_standIns holds the former place
 * of each frame moved into the centre, so that sendHome can return it there. A key must be
 * registered with registerPanel before any key-based call, since findPage throws for unknown keys.
 */
#include "app/AuiNotebookExt.h"

#include "base/Exception.h"

#include <algorithm>
#include <set>

wxIMPLEMENT_CLASS(CAuiNotebookExt, wxAuiNotebook);

namespace
{
// The manager's placeholder pane: it is never counted as a tab frame, never renamed, and always
// hidden after a load.
const char* const DUMMY_PANE = "dummy";
const char* const FIND_PAGE_FAILED = "Method CCAuiNotebookExt::findPage() failed";

// Where item goes among what is present, by the neighbours it had in itsOrder: just
// behind the nearest one before it that is present, else at the nearest one after it.
// where(neighbour) answers a present neighbour's position, or -1; -1 when none is present.
template <class T, class F>
int placeByNeighbours(const std::vector<T>& itsOrder, const T& item, F where)
{
    const auto self = std::find(itsOrder.begin(), itsOrder.end(), item);
    if (self == itsOrder.end()) return -1;
    // Example: itsOrder {3,5,7,9}, item 7, with 3 at position 0 and 9 at 1. Walking back, 5 is
    // absent and 3 answers 0, so the result is 1. If 3 were absent too, the forward walk would
    // reach 9 and return 1, before it.
    for (auto it = self; it != itsOrder.begin();)
        if (const int at = where(*--it); at >= 0) return at + 1;
    for (auto it = self + 1; it != itsOrder.end(); ++it)
        if (const int at = where(*it); at >= 0) return at;
    return -1;
}

// Puts item into order beside the neighbours it had in its own order. False, changing
// nothing, when it is there already or none of its neighbours is.
template <class T>
bool insertByNeighbours(std::vector<T>& order, const T& item, const std::vector<T>& itsOrder)
{
    // frameOrder relies on this false to tell an item already present from one with no placed
    // neighbour.
    if (std::find(order.begin(), order.end(), item) != order.end()) return false;
    const int at =
        placeByNeighbours(itsOrder, item,
                          [&](const T& other)
                          {
                              const auto found = std::find(order.begin(), order.end(), other);
                              // The neighbour's index within order itself, so placeByNeighbours
                              // yields an insertion index into order.
                              return found == order.end() ? -1 : int(found - order.begin());
                          });
    if (at < 0) return false;
    order.insert(order.begin() + at, item);
    return true;
}

// A page key as written by savePerspective: decimal digits, optionally signed.
bool parseKey(const wxString& text, int& key)
{
    long value = 0;
    // The range check matters where long is wider than int; an out-of-range key is refused, not
    // truncated.
    if (text.empty() || !text.ToLong(&value) || value < INT_MIN || value > INT_MAX) return false;
    key = static_cast<int>(value);
    return true;
}
}  // namespace

CAuiNotebookExt::CAuiNotebookExt(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxAuiNotebook(parent, id, pos, size, style | wxCLIP_CHILDREN)
{
    // The notebook, its placeholder window and, through registerPanel, every page window all clip
    // their children.
    if (m_dummyWnd)
        m_dummyWnd->SetWindowStyleFlag(m_dummyWnd->GetWindowStyleFlag() | wxCLIP_CHILDREN);
}

CAuiNotebookExt::~CAuiNotebookExt() { m_pages.clear(); }

// Registering does not show the page. A null window is refused, and so is a key already in use:
// emplace keeps the first registration.
bool CAuiNotebookExt::registerPanel(int key, wxWindow* window, const wxString& caption, EKind kind)
{
    if (!window) return false;
    window->SetWindowStyleFlag(window->GetWindowStyleFlag() | wxCLIP_CHILDREN);
    return m_pages.emplace(key, SPage{window, caption, kind}).second;
}

bool CAuiNotebookExt::isRegistered(int key, const wxWindow* window) const
{
    const auto it = m_pages.find(key);
    return it != m_pages.end() && it->second.window == window;
}

// Every key-based public method passes through here, so an unregistered key throws before any
// window is touched.
const CAuiNotebookExt::SPage& CAuiNotebookExt::findPage(int key) const
{
    const auto it = m_pages.find(key);
    if (it == m_pages.end()) TVK_THROW_ERROR(FIND_PAGE_FAILED);
    return it->second;
}

// Linear search over the registry; it throws for a window that was never registered, for example a
// tab added directly to the notebook.
int CAuiNotebookExt::findPageKey(wxWindow* window) const
{
    for (const auto& [key, page] : m_pages)
        if (page.window == window) return key;
    TVK_THROW_ERROR(FIND_PAGE_FAILED);
}

// Does nothing if the page is already shown. The page goes to its remembered frame if that still
// exists, else to its vacated frame rebuilt in place, else to a frame of its kind, else to a new
// split.
void CAuiNotebookExt::showPage(int key)
{
    const SPage& page = findPage(key);
    if (FindPage(page.window) != wxNOT_FOUND) return;
    Freeze();
    wxString name;
    if (const auto place = m_places.find(key); place != m_places.end()) name = place->second;
    wxAuiTabCtrl* ctrl = tabCtrlNamed(name);
    // Taken before m_places.erase, so the order still lists this page among the frame's hidden
    // pages and insertPage can find its neighbours.
    const std::vector<int> order = frameOrder(name, ctrl);
    m_places.erase(key);
    if (ctrl)
    {
        insertPage(key, ctrl, order);
    }
    else if (const auto vacated = m_vacated.find(name); vacated != m_vacated.end())
    {
        // The first page back brings its tab frame back to where it was.
        const SFrameState place = vacated->second;
        m_vacated.erase(vacated);
        if ((ctrl = newTabFrame(key)))
        {
            placeAt(ctrl, place);
            settleCentre(ctrl, page.kind);
        }
    }
    else if ((ctrl = tabCtrlOfKind(page.kind)))
    {
        insertPage(key, ctrl, {});
    }
    else if ((ctrl = newTabFrame(key)))
    {
        settleCentre(ctrl, page.kind);
    }
    // Other hidden pages still waiting for this frame need the order to place themselves later;
    // with none left, it is dropped.
    const bool waiting = std::any_of(m_places.begin(), m_places.end(),
                                     [&](const auto& place) { return place.second == name; });
    if (waiting)
        m_orders[name] = order;
    else
        m_orders.erase(name);

    page.window->Show();
    m_mgr.Update();
    UpdateTabCtrlHeight();
    DoSizing();
    if (ctrl) ctrl->DoShowHide();
    SetSelection(FindPage(page.window));
    Thaw();
}

void CAuiNotebookExt::hidePage(int key)
{
    const SPage& page = findPage(key);
    const int index = FindPage(page.window);
    if (index == wxNOT_FOUND) return;
    Freeze();
    wxAuiTabCtrl* ctrl = nullptr;
    int tab = 0;
    std::map<wxString, SFrameState> before;
    bool centre = false;
    // A page whose frame cannot be found or has no name records no place and comes back by kind
    // instead.
    const wxString name = FindTab(page.window, &ctrl, &tab) ? frameName(ctrl) : wxString();
    if (!name.empty())
    {
        m_orders[name] = frameOrder(name, ctrl);
        m_places[key] = name;
        // The states are taken before RemovePage, because the frame disappears along with its last
        // page.
        if (ctrl->GetPageCount() == 1)
        {
            // The frame goes with its last page; its place is kept for the page's return.
            before = frameStates();
            const auto standIn = m_standIns.find(name);
            // A frame standing in at the centre is remembered at its home place, not at the
            // centre. Merging in the other vacated frames lets later neighbour lookups see them.
            m_vacated[name] =
                withVacated(standIn != m_standIns.end() ? standIn->second : before[name]);
            if (standIn != m_standIns.end()) m_standIns.erase(standIn);
            centre = before[name].direction == wxAUI_DOCK_CENTER;
        }
    }
    page.window->Hide();
    // RemovePage detaches the window without destroying it, so the registered window remains
    // usable by a later showPage.
    RemovePage(index);
    // Only when the vacated frame was the centre one; replaceCentre then chooses which frame keeps
    // the centre.
    if (centre) replaceCentre(before, page.kind);
    Thaw();
}

bool CAuiNotebookExt::isPageShown(int key) const
{
    return FindPage(findPage(key).window) != wxNOT_FOUND;
}

// Null for a pane that is not a tab frame of this notebook, such as the placeholder.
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
    // Empty names, the placeholder name and names already taken are ignored, leaving the frame
    // with its generated name.
    if (!frame || name.empty() || name == DUMMY_PANE) return;
    // Two panes of one name would make the manager's layout text ambiguous.
    if (m_mgr.GetPane(name).IsOk()) return;
    wxAuiPaneInfo& pane = m_mgr.GetPane(frame);
    if (pane.IsOk()) pane.Name(name);
}

wxString CAuiNotebookExt::frameName(wxAuiTabCtrl* ctrl)
{
    wxWindow* frame = ctrl ? GetTabFrameFromTabCtrl(ctrl) : nullptr;
    return frame ? m_mgr.GetPane(frame).name : wxString();
}

// Null for an empty name, the placeholder, or a name the manager no longer knows, which is the
// case after the frame was vacated.
wxAuiTabCtrl* CAuiNotebookExt::tabCtrlNamed(const wxString& name)
{
    if (name.empty() || name == DUMMY_PANE) return nullptr;
    const wxAuiPaneInfo& pane = m_mgr.GetPane(name);
    return pane.IsOk() ? tabCtrlOfFrame(pane.window) : nullptr;
}

// Tab controls in the manager's pane order, placeholder excluded.
std::vector<wxAuiTabCtrl*> CAuiNotebookExt::tabCtrls()
{
    std::vector<wxAuiTabCtrl*> ctrls;
    wxAuiPaneInfoArray& panes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        if (panes.Item(i).name == DUMMY_PANE) continue;
        if (wxAuiTabCtrl* ctrl = tabCtrlOfFrame(panes.Item(i).window)) ctrls.push_back(ctrl);
    }
    return ctrls;
}

// False for an empty frame or when any tab's window is unregistered or of another kind.
bool CAuiNotebookExt::holdsOnly(wxAuiTabCtrl* ctrl, EKind kind)
{
    if (ctrl->GetPageCount() == 0) return false;
    for (size_t t = 0; t < ctrl->GetPageCount(); ++t)
    {
        wxWindow* window = ctrl->GetWindowFromIdx(t);
        const auto page = std::find_if(m_pages.begin(), m_pages.end(),
                                       [&](const auto& p) { return p.second.window == window; });
        if (page == m_pages.end() || page->second.kind != kind) return false;
    }
    return true;
}

// Keyed by pane name. BestSize changes only the local copy, so the saved text carries the current
// size. The area is used by replaceCentre to choose the largest frame.
std::map<wxString, CAuiNotebookExt::SFrameState> CAuiNotebookExt::frameStates()
{
    std::map<wxString, SFrameState> states;
    for (wxAuiTabCtrl* ctrl : tabCtrls())
    {
        wxWindow* frame = GetTabFrameFromTabCtrl(ctrl);
        wxAuiPaneInfo pane = m_mgr.GetPane(frame);
        const wxSize size = frame->GetSize();
        // A dock made anew takes its size from its pane's best size.
        pane.BestSize(size);
        states[pane.name] = {m_mgr.SavePaneInfo(pane), dockOf(pane), pane.dock_direction,
                             size.x * size.y};
    }
    return states;
}

// Names of all panes in the same direction, layer and row as pane, itself included, ordered by
// dock position. The stable sort keeps the manager's order when positions are equal.
std::vector<wxString> CAuiNotebookExt::dockOf(const wxAuiPaneInfo& pane)
{
    std::vector<std::pair<int, wxString>> mates;
    wxAuiPaneInfoArray& panes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        const wxAuiPaneInfo& other = panes.Item(i);
        if (other.name == DUMMY_PANE || other.dock_direction != pane.dock_direction ||
            other.dock_layer != pane.dock_layer || other.dock_row != pane.dock_row)
            continue;
        mates.emplace_back(other.dock_pos, other.name);
    }
    std::stable_sort(mates.begin(), mates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<wxString> names;
    for (const auto& mate : mates) names.push_back(mate.second);
    return names;
}

// Example: state.dock {A,C} and a vacated B whose dock was {A,B,C}; B is inserted behind A, giving
// {A,B,C}.
CAuiNotebookExt::SFrameState CAuiNotebookExt::withVacated(SFrameState state) const
{
    for (const auto& [name, vacated] : m_vacated)
        insertByNeighbours(state.dock, name, vacated.dock);
    return state;
}

void CAuiNotebookExt::placeAt(wxAuiTabCtrl* ctrl, const SFrameState& place)
{
    wxAuiPaneInfo& pane = m_mgr.GetPane(GetTabFrameFromTabCtrl(ctrl));
    if (!pane.IsOk()) return;
    wxAuiPaneInfo target;
    m_mgr.LoadPaneInfo(place.pane, target);
    std::map<wxString, wxAuiPaneInfo*> mates;
    // One past the highest layer in use, so with layers 0 and 1 present, an isolated frame goes on
    // layer 2, outside every existing dock.
    int layers = 0;
    wxAuiPaneInfoArray& panes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        wxAuiPaneInfo& other = panes.Item(i);
        layers = std::max(layers, other.dock_layer + 1);
        if (&other == &pane || other.name == DUMMY_PANE ||
            other.dock_direction != target.dock_direction ||
            other.dock_layer != target.dock_layer || other.dock_row != target.dock_row)
            continue;
        mates[other.name] = &other;
    }
    if (mates.empty())
    {
        // A dock the frame alone holds keeps the size it was made with; one made anew
        // takes the frame's former size.
        pane.Layer(layers);
        m_mgr.Update();
        m_mgr.LoadPaneInfo(place.pane, pane);
        return;
    }
    m_mgr.LoadPaneInfo(place.pane, pane);
    // Positions in a dock are renumbered as frames come and go: the neighbours tell.
    int position = placeByNeighbours(place.dock, pane.name,
                                     [&](const wxString& name)
                                     {
                                         const auto mate = mates.find(name);
                                         return mate == mates.end() ? -1 : mate->second->dock_pos;
                                     });
    // With none of its old neighbours left in the dock, the saved position itself is used.
    if (position < 0) position = target.dock_pos;
    for (auto& [name, mate] : mates)
        if (mate->dock_pos >= position) ++mate->dock_pos;
    pane.dock_pos = position;
}

// The keys of the frame's visible tabs in tab order, plus its hidden pages merged in. Example:
// known order {1,2,3}, only 3 shown, and 1 and 2 hidden here. Key 1 goes before 3, giving {1,3};
// key 2 goes after 1, giving {1,2,3}.
std::vector<int> CAuiNotebookExt::frameOrder(const wxString& name, wxAuiTabCtrl* ctrl)
{
    std::vector<int> order;
    for (size_t t = 0; ctrl && t < ctrl->GetPageCount(); ++t)
    {
        wxWindow* window = ctrl->GetWindowFromIdx(t);
        const auto page = std::find_if(m_pages.begin(), m_pages.end(),
                                       [&](const auto& p) { return p.second.window == window; });
        if (page != m_pages.end()) order.push_back(page->first);
    }
    const auto known = m_orders.find(name);
    if (known == m_orders.end()) return order;
    for (int key : known->second)
    {
        // The hidden pages of this frame, in the order they stood.
        const auto place = m_places.find(key);
        if (place == m_places.end() || place->second != name) continue;
        // A hidden page with no present neighbour goes to the front rather than being lost from
        // the order.
        if (!insertByNeighbours(order, key, known->second) &&
            std::find(order.begin(), order.end(), key) == order.end())
            order.insert(order.begin(), key);
    }
    return order;
}

void CAuiNotebookExt::insertPage(int key, wxAuiTabCtrl* ctrl, const std::vector<int>& order)
{
    const SPage& page = findPage(key);
    // GetIdxFromWindow answers wxNOT_FOUND (-1) for neighbours in other frames, so only tabs of
    // ctrl count; with none, the page is appended.
    const int tab = placeByNeighbours(
        order, key, [&](int other) { return ctrl->GetIdxFromWindow(findPage(other).window); });
    const size_t at = tab < 0 ? ctrl->GetPageCount() : size_t(tab);
    wxAuiNotebookPage info;
    info.window = page.window;
    info.caption = page.caption;
    info.active = false;
    page.window->Reparent(this);
    // The page must be in both the notebook's own page list and the tab control, or FindPage and
    // GetPageCount would not see it.
    m_tabs.AddPage(page.window, info);
    ctrl->InsertPage(page.window, info, at);
}

// With pages present, the page is added to the active frame and then split off: right for views,
// left for everything else. Adding the first page alone creates the first frame.
wxAuiTabCtrl* CAuiNotebookExt::newTabFrame(int key)
{
    const SPage& page = findPage(key);
    wxAuiTabCtrl* source = GetPageCount() > 0 ? GetActiveTabCtrl() : nullptr;
    wxWindow* shown = source && source->GetActivePage() >= 0
                          ? source->GetWindowFromIdx(source->GetActivePage())
                          : nullptr;
    AddPage(page.window, page.caption, false);
    if (source)
    {
        Split(FindPage(page.window), page.kind == VIEW_PAGE ? wxRIGHT : wxLEFT);
        // Splitting shows the first tab of the frame it took the page from.
        if (shown && source->GetIdxFromWindow(shown) != wxNOT_FOUND)
        {
            source->SetActivePage(shown);
            source->DoShowHide();
        }
    }
    wxAuiTabCtrl* ctrl = nullptr;
    int index = 0;
    return FindTab(page.window, &ctrl, &index) ? ctrl : nullptr;
}

// The selected page's frame wins if it holds only this kind. Otherwise the largest such frame by
// current pixel area is used; null when there is none.
wxAuiTabCtrl* CAuiNotebookExt::tabCtrlOfKind(EKind kind)
{
    wxAuiTabCtrl* current = nullptr;
    int index = 0;
    const int selection = GetSelection();
    if (selection != wxNOT_FOUND && FindTab(GetPage(selection), &current, &index) &&
        holdsOnly(current, kind))
        return current;
    wxAuiTabCtrl* largest = nullptr;
    int area = -1;
    for (wxAuiTabCtrl* ctrl : tabCtrls())
    {
        const wxSize size = GetTabFrameFromTabCtrl(ctrl)->GetSize();
        if (!holdsOnly(ctrl, kind) || size.x * size.y <= area) continue;
        largest = ctrl;
        area = size.x * size.y;
    }
    return largest;
}

void CAuiNotebookExt::settleCentre(wxAuiTabCtrl* ctrl, EKind kind)
{
    wxAuiPaneInfo& pane = m_mgr.GetPane(GetTabFrameFromTabCtrl(ctrl));
    if (!pane.IsOk()) return;
    wxAuiTabCtrl* centre = nullptr;
    for (wxAuiTabCtrl* other : tabCtrls())
    {
        if (other == ctrl) continue;
        if (m_mgr.GetPane(GetTabFrameFromTabCtrl(other)).dock_direction != wxAUI_DOCK_CENTER)
            continue;
        if (pane.dock_direction == wxAUI_DOCK_CENTER)
            sendHome(other);
        else if (!centre)
            centre = other;
    }
    if (pane.dock_direction != wxAUI_DOCK_CENTER)
    {
        // Views take the centre back from panels that only stood in for them.
        const bool takeOver = centre && m_standIns.count(frameName(centre)) && kind == VIEW_PAGE &&
                              !holdsOnly(centre, VIEW_PAGE);
        if (!centre || takeOver)
        {
            if (takeOver) sendHome(centre);
            m_standIns[pane.name] = withVacated({m_mgr.SavePaneInfo(pane), dockOf(pane)});
            pane.Centre();
        }
    }
    m_mgr.Update();
}

// The entry is erased before placeAt, so a frame is sent home at most once per move into the
// centre.
void CAuiNotebookExt::sendHome(wxAuiTabCtrl* ctrl)
{
    const auto home = m_standIns.find(frameName(ctrl));
    if (home == m_standIns.end()) return;
    const SFrameState place = home->second;
    m_standIns.erase(home);
    placeAt(ctrl, place);
}

void CAuiNotebookExt::replaceCentre(const std::map<wxString, SFrameState>& before, EKind kind)
{
    // The notebook gave the centre to its first tab frame; a frame of the same kind as
    // the one that went, the largest, takes it instead.
    wxAuiTabCtrl* promoted = nullptr;
    wxAuiTabCtrl* best = nullptr;
    int area = -1;
    // promoted is the frame now at the centre that was not there before; best is the largest
    // frame, by its area before the removal, holding only the removed page's kind.
    for (wxAuiTabCtrl* ctrl : tabCtrls())
    {
        const auto state = before.find(frameName(ctrl));
        if (state == before.end()) continue;
        if (m_mgr.GetPane(GetTabFrameFromTabCtrl(ctrl)).dock_direction == wxAUI_DOCK_CENTER &&
            state->second.direction != wxAUI_DOCK_CENTER)
            promoted = ctrl;
        if (holdsOnly(ctrl, kind) && state->second.area > area)
        {
            best = ctrl;
            area = state->second.area;
        }
    }
    if (!promoted) return;
    if (!best) best = promoted;
    const wxString name = frameName(best);
    if (!m_standIns.count(name)) m_standIns[name] = before.at(name);
    if (best != promoted)
    {
        // The frame the notebook promoted goes back to its former place, and the chosen one takes
        // the centre.
        placeAt(promoted, before.at(frameName(promoted)));
        m_mgr.GetPane(GetTabFrameFromTabCtrl(best)).Centre();
    }
    m_mgr.Update();
}

// Writes "name=key,key|name=key@managerText". '*' marks the notebook's current page and '+' each
// other frame's active tab. Hidden pages are not written, so they stay hidden after a load.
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
    // Pages are hidden and detached, never destroyed. This loop is the only place that answers
    // false.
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
    // The places of hidden pages belong to the arrangement that is gone.
    m_places.clear();
    m_orders.clear();
    m_vacated.clear();
    m_standIns.clear();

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
            // Keys that do not parse or are not registered are skipped, and so are their markers.
            if (!parseKey(marker == '*' || marker == '+' ? tab.Mid(1) : tab, key)) continue;
            const auto it = m_pages.find(key);
            // A key named twice would place one window twice: the first place holds.
            if (it == m_pages.end() || !placed.insert(it->second.window).second) continue;
            wxWindow* window = it->second.window;
            if (!ctrl)
            {
                // The first page of the whole layout creates the first frame; no split is needed
                // there.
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
        // An entry without a single usable key creates no frame.
        if (!ctrl) continue;
        if (active)
            ctrl->SetActivePage(active);
        else
            ctrl->SetActivePage(size_t(0));
        ctrl->DoShowHide();
    }

    // The manager text is applied without an update, because the panes are corrected first and
    // updated once below.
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
    // Without a '*' page, the first page is selected; an empty layout selects nothing.
    if (!selected && GetPageCount() > 0) selected = GetPage(0);
    if (selected) SetSelection(FindPage(selected));
    return true;
}
