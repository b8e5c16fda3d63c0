// The main frame's side of the plug-ins: loading them from the program's own plug-in
// folder, placing their panels, menus and toolbars, and passing them their commands.
#include "app/MainFrame.h"

#include "app/AuiNotebookExt.h"
#include "app/MeasurementViews.h"
#include "app/PluginManager.h"
#include "app/ProductInfo.h"

#include "base/Log.h"
#include "data/storage/ObjectPtr.h"
#include "data/document/ResourcePath.h"
#include "data/volume/SeriesImport.h"
#include "data/storage/Storage.h"

#include <wx/intl.h>
#include <wx/menu.h>

namespace
{
plug::CPluginManager& manager() { return *plug::CPluginManager::getInstance(); }

// Ids of the measurement plug-in's own commands that the Measurements menu forwards.
constexpr int MEASURE_DENSITY_OFFSET = 17;
constexpr int MEASURE_DISTANCE_OFFSET = 18;
constexpr int CLEAR_MEASUREMENTS_OFFSET = 19;

// Pane names are made only here, both for AddPane and for the two GetPane lookups, so they match;
// the suffix goes through translation.
wxString toolbarPaneName(const wxString& plugin) { return plugin + _(" Toolbar"); }

// Null when no plug-in of that name survived loading or it has no GUI; the GUI is created here on
// first use.
plug::CPluginGUI* guiOf(const char* name)
{
    plug::CPlugin* plugin = manager().findPlugin(name);
    return plugin ? plugin->getGUI() : nullptr;
}

void forwardToMeasurements(int offset)
{
    // Does nothing when that plug-in or its context is absent. The event carries the block's id
    // for the offset: block start 30100 with offset 18 makes 30118, and it goes straight to the
    // plug-in's GUI, not through the frame.
    plug::CPluginGUI* gui = guiOf("Tarvel");
    if (!gui || !gui->context) return;
    wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, gui->context->firstCommandId + offset);
    gui->ProcessEvent(event);
}
//! A command id of a plug-in's block: the block's first id, the offset in it and the
//! plug-in's interface (null when there is none).
struct SPluginCommand
{
    int start = 0;
    int offset = 0;
    plug::CPluginGUI* gui = nullptr;
};

SPluginCommand pluginCommand(int id)
{
    plug::CPluginManager& plugins = manager();
    // For an id outside the handed-out range both values are -1 and findPluginById finds no
    // plug-in, so gui stays null; the lookup may create the plug-in's GUI.
    SPluginCommand c{plugins.blockStart(id), plugins.blockOffset(id), nullptr};
    if (plug::CPlugin* plugin = plugins.findPluginById(c.start)) c.gui = plugin->getGUI();
    return c;
}

}  // namespace

namespace app
{
//! The plug-in folder: beside the program's own folder, never formed from the working
//! directory or a translated text, so neither decides which code runs.
std::string pluginFolder() { return data::getProgramDirectory() + "/plugins"; }
}  // namespace app

void CMainFrame::createPluginParts()
{
    // Product info, command ids and folder are set before loadPlugins, which tests versions
    // against the major number, hands out blocks of 100 ids from ID_PLUGIN_COMMANDS and reads that
    // folder.
    plug::CPluginManager& plugins = manager();
    plugins.setProductInfo(app::CProductInfo::getInstance());
    plugins.setCommandIds(ID_PLUGIN_COMMANDS, 100);
    plugins.setPluginDir(app::pluginFolder());
    const int loaded = plugins.loadPlugins();
    // Refused code stays refused, but the user learns why its commands are missing.
    if (!plugins.getRefusedLocations().empty())
    {
        wxString places;
        for (const std::string& path : plugins.getRefusedLocations())
            places += (places.empty() ? "" : ", ") + wxString::FromUTF8(path);
        SetStatusText(
            wxString::Format(_("Plug-ins not loaded, users other than the owner can write to: %s"),
                             places),
            0);
    }
    // With no plug-in left, no Plugins menu is added to the menu bar.
    if (loaded == 0) return;

    std::vector<std::string> names;
    plugins.pluginNames(names);
    auto* pluginsMenu = new wxMenu;
    for (const std::string& utf8 : names)
    {
        const wxString name = wxString::FromUTF8(utf8);
        plug::CPlugin* plugin = plugins.findPlugin(utf8);
        if (!plugin) continue;
        // The frame is set before getGUI, so it is already in the context when the GUI and its
        // parts are made.
        plugin->context->frame = this;
        plug::CPluginGUI* gui = plugin->getGUI();
        if (!gui) continue;

        // The panel may not exist yet; pluginPanel is asked again on each toggle command and
        // update-UI event.
        pluginPanel(gui, name);
        if (plug::CPluginMenu* menu = gui->getMenu())
        {
            // A menu without a context uses first id 0, so its item gets id 3; with block start
            // 30000 the item gets 30003.
            const int first = menu->context ? menu->context->firstCommandId : 0;
            pluginsMenu->Append(first + plug::OFFSET_MENU_ITEM, name + _(" Plugin"), menu,
                                wxEmptyString);
            menu->onInserted();
        }
        if (plug::CPluginToolbar* toolbar = gui->getToolbar())
        {
            // Reparented to the frame and added hidden: the pane shows only through the plug-in's
            // toggle command or a loaded layout that shows it.
            toolbar->Reparent(this);
            m_manager.AddPane(toolbar, wxAuiPaneInfo()
                                           .Name(toolbarPaneName(name))
                                           .ToolbarPane()
                                           .CaptionVisible(false)
                                           .DestroyOnClose(false)
                                           .Resizable(false)
                                           .Gripper(true)
                                           .Hide()
                                           .Dockable(true)
                                           .Floatable(true)
                                           .Movable(true)
                                           .PaneBorder(true)
                                           .PinButton(true)
                                           .Top()
                                           .Layer(10)
                                           .Row(2)
                                           .Position(0));
            toolbar->onInserted();
        }
    }
    // The menu is appended even when no plug-in supplied a menu.
    GetMenuBar()->Append(pluginsMenu, _("Plugins"));
}

bool CMainFrame::placePluginPanel(plug::CPluginPanel* panel, const wxString& plugin)
{
    // The panel is set up hidden in the notebook before registration; registerPanel refuses it
    // when its window id is already another page's, and then onInserted is never called.
    panel->Reparent(m_notebook);
    panel->SetWindowStyle(wxSUNKEN_BORDER | wxFULL_REPAINT_ON_RESIZE);
    panel->Hide();
    if (!m_notebook->registerPanel(panel->GetId(), panel, plugin + _(" Panel")))
    {
        tvk::base::logNote("Plug-in panel of " + plugin.utf8_string() + " left out: its window id " +
                           std::to_string(panel->GetId()) + " is another page's");
        return false;
    }
    panel->onInserted();
    return true;
}

plug::CPluginPanel* CMainFrame::pluginPanel(plug::CPluginGUI* gui, const wxString& plugin)
{
    // A plug-in may make its panel only on a later request (the update of its menu
    // items at idle, say): every request may be the first.
    plug::CPluginPanel* panel = gui->getPanel();
    // A panel that once failed placement is answered as null at once, so the update-UI events that
    // call this do not retry and log again.
    if (!panel || m_unplacedPanels.count(panel)) return nullptr;
    if (m_notebook->isRegistered(panel->GetId(), panel)) return panel;
    if (placePluginPanel(panel, plugin)) return panel;
    m_unplacedPanels.insert(panel);
    return nullptr;
}

bool CMainFrame::isPluginLoaded(const wxString& name) const
{
    // True only for names still in the manager after loading, since failed plug-ins are erased
    // there.
    return manager().findPlugin(name.utf8_string()) != nullptr;
}

void CMainFrame::OnPluginCommand(wxCommandEvent& event)
{
    // A null gui returns before StopPropagation, so ids with no plug-in GUI keep their normal
    // propagation.
    const auto [start, offset, gui] = pluginCommand(event.GetId());
    if (!gui) return;

    // Offsets 4 and 5 are handled by the frame; every other offset goes to the plug-in's GUI with
    // the event as received.
    if (offset == plug::OFFSET_TOGGLE_PANEL)
    {
        plug::CPluginPanel* panel =
            pluginPanel(gui, wxString::FromUTF8(manager().pluginName(start)));
        if (!panel) return;
        if (m_notebook->isPageShown(panel->GetId()))
            m_notebook->hidePage(panel->GetId());
        else
            m_notebook->showPage(panel->GetId());
        m_manager.Update();
    }
    else if (offset == plug::OFFSET_TOGGLE_TOOLBAR)
    {
        wxAuiPaneInfo& pane =
            m_manager.GetPane(toolbarPaneName(wxString::FromUTF8(manager().pluginName(start))));
        // A plug-in without a toolbar has no pane of that name, and GetPane then answers a pane
        // that is not ok.
        if (!pane.IsOk() || !pane.window) return;
        pane.Show(!pane.IsShown());
        m_manager.Update();
    }
    else
    {
        gui->ProcessEvent(event);
    }
    event.StopPropagation();
}

void CMainFrame::OnPluginUpdateUI(wxUpdateUIEvent& event)
{
    const auto [start, offset, gui] = pluginCommand(event.GetId());
    if (!gui) return;

    // Asking for the panel here may create and place it; the item stays disabled while no placed
    // panel exists.
    if (offset == plug::OFFSET_TOGGLE_PANEL)
    {
        plug::CPluginPanel* panel =
            pluginPanel(gui, wxString::FromUTF8(manager().pluginName(start)));
        event.Enable(panel != nullptr);
        event.Check(panel && m_notebook->isPageShown(panel->GetId()));
    }
    else if (offset == plug::OFFSET_TOGGLE_TOOLBAR)
    {
        wxAuiPaneInfo& pane =
            m_manager.GetPane(toolbarPaneName(wxString::FromUTF8(manager().pluginName(start))));
        const bool has = pane.IsOk() && pane.window;
        event.Enable(has);
        event.Check(has && pane.IsShown());
    }
    else
    {
        gui->ProcessEvent(event);
    }
    event.StopPropagation();
}

void CMainFrame::OnSendData(wxCommandEvent& /*event*/)
{
    plug::CPluginGUI* gui = guiOf("Parcelio");
    if (!gui) return;
    plug::CPluginPanel* panel = pluginPanel(gui, "Parcelio");
    if (!panel) return;
    // Hiding first makes showPage act on a hidden page even when the panel was already shown.
    m_notebook->hidePage(panel->GetId());
    m_notebook->showPage(panel->GetId());
    m_manager.Update();
}

void CMainFrame::OnMeasureDensity(wxCommandEvent&)
{
    forwardToMeasurements(MEASURE_DENSITY_OFFSET);
}
void CMainFrame::OnMeasureDistance(wxCommandEvent&)
{
    forwardToMeasurements(MEASURE_DISTANCE_OFFSET);
}
void CMainFrame::OnClearMeasurements(wxCommandEvent&)
{
    // The views' gizmos are the program's own; the plug-in only lists the values.
    if (m_measurementViews) m_measurementViews->clear();
    // The forward runs after the views are cleared and does nothing without the plug-in.
    forwardToMeasurements(CLEAR_MEASUREMENTS_OFFSET);
}
void CMainFrame::OnMeasurementsUpdateUI(wxUpdateUIEvent& e) { e.Enable(isPluginLoaded("Tarvel")); }
void CMainFrame::OnClearMeasurementsUpdateUI(wxUpdateUIEvent& e)
{
    // Clearing stays available without the plug-in as long as a view shows a measurement.
    e.Enable(isPluginLoaded("Tarvel") || (m_measurementViews && m_measurementViews->any()));
}
