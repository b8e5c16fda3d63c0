/*
 * Builds the plug-in's menu, toolbar and panel, and handles their commands. Every item uses the id
 * firstCommandId plus an offset. onCommand subtracts firstCommandId again to choose the action:
 * enter or toggle a measurement mode in the app mode, change the sampling kind, or clear the
 * panel's list. onUpdateUI derives each item's enabled and checked state from the current mode and
 * from m_sampling, so the three controls always agree. The sampling kind is sent to the
 * measurement handlers when it is chosen and again each time density mode is entered. Two exported
 * C functions let the host check the version and register the plug-in's factory.
 */
#include "MeasurementPlugin.h"

#include "app/PluginManager.h"
#include "graph/scene/AppMode.h"
#include "gui/dialogs/Resources.h"

#include <wx/artprov.h>
#include <wx/intl.h>

namespace measure
{
namespace
{
// The host's major version these declarations belong to.
constexpr int HOST_MAJOR_VERSION = 1;

// Used by toggleMode to avoid going back from one measurement mode into the other.
bool isMeasurementMode(int mode)
{
    return mode == scene::CAppMode::MODE_DENSITY_MEASUREMENT ||
           mode == scene::CAppMode::MODE_DISTANCE_MEASUREMENT;
}

}  // namespace

CMeasurementGUI::CMeasurementGUI()
{
    Bind(wxEVT_MENU, &CMeasurementGUI::onCommand, this);
    Bind(wxEVT_UPDATE_UI, &CMeasurementGUI::onUpdateUI, this);
}

plug::CPluginPanel* CMeasurementGUI::createPanel(const plug::tContextPtr& context)
{
    // The panel's parent is the host frame, and its ids come from the same block as the menu and
    // toolbar.
    return new CMeasurementPanel(context->frame, context->firstCommandId);
}

plug::CPluginMenu* CMeasurementGUI::createMenu(const plug::tContextPtr& context)
{
    const int first = context->firstCommandId;
    auto* menu = new plug::CPluginMenu(context);
    // The menu uses the toggle offsets, not OFFSET_MEASURE_*, so choosing a checked item leaves
    // the mode.
    menu->AppendCheckItem(first + OFFSET_TOGGLE_DENSITY, _("Measure Density [HU]"),
                          _("Click a point in a view to read its density."));
    menu->AppendCheckItem(first + OFFSET_TOGGLE_DISTANCE, _("Measure Distance [mm]"),
                          _("Drag in a view from one point to another to measure their distance."));
    menu->AppendSeparator();
    // Consecutive radio items form one group in wxMenu, in ESampling order.
    menu->AppendRadioItem(first + OFFSET_SAMPLE_VOXEL, _("Density of a Single Voxel"),
                          _("A density is the value of the voxel under the point."));
    menu->AppendRadioItem(first + OFFSET_SAMPLE_AVERAGE, _("Weighted Average of 3x3x3 Voxels"),
                          _("A density is the weighted average of the voxels around the point."));
    menu->AppendRadioItem(first + OFFSET_SAMPLE_MEDIAN, _("Median of 3x3x3 Voxels"),
                          _("A density is the median of the 3x3x3 voxels from the point on."));
    menu->AppendSeparator();
    menu->Append(first + OFFSET_CLEAR, _("Clear the List"),
                 _("Removes every value from the list."));
    menu->AppendSeparator();
    // The panel and toolbar items are not in onCommand's switch: they are skipped there and
    // handled further up.
    menu->AppendCheckItem(first + plug::OFFSET_TOGGLE_PANEL, _("Show Panel"),
                          _("Shows/Hides the panel with the measured values."));
    menu->AppendCheckItem(first + plug::OFFSET_TOGGLE_TOOLBAR, _("Show Toolbar"),
                          _("Shows/Hides the measurement toolbar."));
    return menu;
}

plug::CPluginToolbar* CMeasurementGUI::createToolbar(const plug::tContextPtr& context)
{
    const int first = context->firstCommandId;
    auto* bar = new plug::CPluginToolbar(context->frame, wxID_ANY);
    bar->SetName("MeasurementToolbar");
    bar->AddTool(first + OFFSET_TOGGLE_DENSITY, _("Density"),
                 gui::loadBitmapResource("icons/measure_density_menu.png", wxART_FIND),
                 _("Measure Density [HU]"), wxITEM_CHECK);
    bar->AddTool(first + OFFSET_TOGGLE_DISTANCE, _("Distance"),
                 gui::loadBitmapResource("icons/measure_distance_menu.png", wxART_GO_FORWARD),
                 _("Measure Distance [mm]"), wxITEM_CHECK);
    bar->AddSeparator();
    bar->AddTool(first + OFFSET_CLEAR, _("Clear"),
                 gui::loadBitmapResource("icons/delete_menu.png", wxART_DELETE),
                 _("Clear the List"));
    // wxToolBar shows added tools only after Realize.
    bar->Realize();
    return bar;
}

// Null until services are set, or when they carry no app mode.
scene::CAppMode* CMeasurementGUI::appMode() const { return services ? services->appMode : nullptr; }

void CMeasurementGUI::enterMode(int mode)
{
    scene::CAppMode* modes = appMode();
    if (!modes) return;
    // Handlers made after the kind was chosen start from their own default.
    if (mode == scene::CAppMode::MODE_DENSITY_MEASUREMENT)
        modes->measurementOptionSignal.invoke(OPTION_DENSITY_SAMPLING, m_sampling);
    modes->setMode(mode);
}

void CMeasurementGUI::toggleMode(int mode)
{
    scene::CAppMode* modes = appMode();
    if (!modes) return;
    // When another mode is current, including the other measurement mode, this enters mode. When
    // mode is already on, it is left: if the previous mode was also a measurement mode (density,
    // then distance), or restoring fails, the mode is reset instead.
    if (modes->current != mode)
    {
        enterMode(mode);
        return;
    }
    // Back to the mouse mode measuring started from.
    if (isMeasurementMode(modes->previous) || !modes->restorePreviousMode()) modes->resetMode();
}

void CMeasurementGUI::setSampling(int kind)
{
    // Kept even without an app mode, so the next enterMode into density mode sends it.
    m_sampling = kind;
    if (scene::CAppMode* modes = appMode())
        modes->measurementOptionSignal.invoke(OPTION_DENSITY_SAMPLING, kind);
}

void CMeasurementGUI::onCommand(wxCommandEvent& event)
{
    // Without a context the offset is -1 and falls to default. Example: id firstCommandId + 23
    // gives offset 23, which is SAMPLE_AVERAGE.
    const int offset = context ? event.GetId() - context->firstCommandId : -1;
    switch (offset)
    {
        case OFFSET_MEASURE_DENSITY:
            enterMode(scene::CAppMode::MODE_DENSITY_MEASUREMENT);
            break;
        case OFFSET_MEASURE_DISTANCE:
            enterMode(scene::CAppMode::MODE_DISTANCE_MEASUREMENT);
            break;
        case OFFSET_TOGGLE_DENSITY:
            toggleMode(scene::CAppMode::MODE_DENSITY_MEASUREMENT);
            break;
        case OFFSET_TOGGLE_DISTANCE:
            toggleMode(scene::CAppMode::MODE_DISTANCE_MEASUREMENT);
            break;
        case OFFSET_SAMPLE_VOXEL:
        case OFFSET_SAMPLE_AVERAGE:
        case OFFSET_SAMPLE_MEDIAN:
            // Subtracting 22 maps offsets 22..24 onto sampling kinds 0..2.
            setSampling(offset - OFFSET_SAMPLE_VOXEL);
            break;
        case OFFSET_CLEAR:
            // If the panel is missing or of another type, the cast yields null and nothing
            // happens.
            if (auto* values = dynamic_cast<CMeasurementPanel*>(panel)) values->clearList();
            break;
        default:
            // Returning skips the refresh below, and the skipped command goes on to other
            // handlers.
            event.Skip();
            return;
    }
    // The command may have changed the mode or the sampling kind, so the panel's toggles and radio
    // buttons are updated now.
    if (panel) panel->UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

void CMeasurementGUI::onUpdateUI(wxUpdateUIEvent& event)
{
    const int offset = context ? event.GetId() - context->firstCommandId : -1;
    const scene::CAppMode* modes = appMode();
    // Without an app mode the trackball is assumed, so no toggle shows as checked.
    const int current = modes ? modes->current : scene::CAppMode::MODE_TRACKBALL;
    switch (offset)
    {
        case OFFSET_MEASURE_DENSITY:
        case OFFSET_MEASURE_DISTANCE:
        case OFFSET_TOGGLE_DENSITY:
        case OFFSET_TOGGLE_DISTANCE:
            event.Enable(modes != nullptr);
            if (offset == OFFSET_TOGGLE_DENSITY)
                event.Check(current == scene::CAppMode::MODE_DENSITY_MEASUREMENT);
            if (offset == OFFSET_TOGGLE_DISTANCE)
                event.Check(current == scene::CAppMode::MODE_DISTANCE_MEASUREMENT);
            break;
        case OFFSET_SAMPLE_VOXEL:
        case OFFSET_SAMPLE_AVERAGE:
        case OFFSET_SAMPLE_MEDIAN:
            event.Enable(modes != nullptr);
            // Exactly one radio item matches: the one whose offset minus 22 equals m_sampling.
            event.Check(m_sampling == offset - OFFSET_SAMPLE_VOXEL);
            break;
        case OFFSET_CLEAR:
            // Clearing needs a panel to clear.
            event.Enable(panel != nullptr);
            break;
        default:
            event.Skip();
            break;
    }
}

// Needs nothing from the manager.
bool CMeasurementPlugin::init(plug::CPluginManager* /*manager*/) { return true; }

plug::CPluginGUI* CMeasurementPlugin::createGUI(int /*parts*/) { return new CMeasurementGUI; }

namespace
{
// destroy deletes what create made, and both are handed to the host together.
plug::CPlugin* create(int parts) { return new CMeasurementPlugin(parts); }
void destroy(plug::CPlugin* plugin) { delete plugin; }
}  // namespace

}  // namespace measure

extern "C" __attribute__((visibility("default"))) int getPluginVersion()
{
    // Returns 1, the host's major version these declarations belong to.
    return measure::HOST_MAJOR_VERSION;
}

extern "C" __attribute__((visibility("default"))) bool registerPlugin(plug::CPluginManager* manager)
{
    // A null manager gives false; otherwise the result is whatever registerFactory reports.
    return manager &&
           manager->registerFactory(measure::PLUGIN_NAME, &measure::create, &measure::destroy);
}
