#pragma once

// The measurement plug-in: switches the views between the density and the distance
// measurement modes, chooses how a density is sampled, and lists the measured values.
// Its menu, toolbar and panel send the commands of its block; they reach its GUI through
// the host frame, which also forwards its Measurements menu here.

#include "app/Plugin.h"
#include "app/ProductInfo.h"

#include "module/Signal.h"

#include <wx/listctrl.h>

namespace scene
{
class CAppMode;
}

namespace measure
{
//! Offsets of the plug-in's commands and controls within its block of ids.
enum ECommandOffset
{
    //! The host's Measurements menu: enter a mode, clear the list.
    OFFSET_MEASURE_DENSITY = 17,
    OFFSET_MEASURE_DISTANCE = 18,
    OFFSET_CLEAR = 19,
    //! The plug-in's own check items: enter the mode, or leave it when it is on.
    OFFSET_TOGGLE_DENSITY = 20,
    OFFSET_TOGGLE_DISTANCE = 21,
    //! How a density is sampled: one item per kind, in the kinds' order.
    OFFSET_SAMPLE_VOXEL = 22,
    OFFSET_SAMPLE_AVERAGE = 23,
    OFFSET_SAMPLE_MEDIAN = 24,
    //! The panel's list of values.
    OFFSET_LIST = 25,
};

//! Density sampling kinds the views' measurement handlers know.
enum ESampling
{
    SAMPLE_VOXEL = 0,    //!< the voxel under the point
    SAMPLE_AVERAGE = 1,  //!< weighted average of the 3x3x3 voxels around it
    SAMPLE_MEDIAN = 2,   //!< median of the 3x3x3 voxels from it
};

//! The name the host looks the plug-in up by.
constexpr const char* PLUGIN_NAME = "Tarvel";

//! The measurement option that carries the sampling kind.
constexpr int OPTION_DENSITY_SAMPLING = 0;

//! The side panel: mode buttons, sampling kind, the list of values and its Clear button.
class CMeasurementPanel : public plug::CPluginPanel
{
public:
    CMeasurementPanel(wxWindow* parent, int firstCommandId);
    ~CMeasurementPanel() override;

    //! Starts listening to the measured values (the services are set by then).
    void onCreated() override;

    void clearList();
    wxListCtrl* getList() const { return m_list; }

private:
    void addValue(const wxString& kind, const wxString& value);
    void onDensityMeasured(int value);
    void onDistanceMeasured(double length);
    void showDistance(double length);
    void onControl(wxCommandEvent& event);
    void onIdle(wxIdleEvent& event);

    int m_first;
    wxListCtrl* m_list = nullptr;
    scene::CAppMode* m_mode = nullptr;
    tvk::mod::CSignalConnection m_densityConnection;
    tvk::mod::CSignalConnection m_distanceConnection;
    //! A ruler being dragged sends its length at every move: the row of that ruler is
    //! updated until the mouse button is up again.
    long m_openDistanceRow = -1;
};

//! Receives the commands and update-UI events of the plug-in's block.
class CMeasurementGUI : public plug::CPluginGUI
{
public:
    CMeasurementGUI();

    plug::CPluginPanel* createPanel(const plug::tContextPtr& context) override;
    plug::CPluginMenu* createMenu(const plug::tContextPtr& context) override;
    plug::CPluginToolbar* createToolbar(const plug::tContextPtr& context) override;

    int getSampling() const { return m_sampling; }

private:
    void onCommand(wxCommandEvent& event);
    void onUpdateUI(wxUpdateUIEvent& event);
    scene::CAppMode* appMode() const;
    void enterMode(int mode);
    void toggleMode(int mode);
    void setSampling(int kind);

    int m_sampling = SAMPLE_AVERAGE;
};

class CMeasurementPlugin : public plug::CPlugin
{
public:
    using plug::CPlugin::CPlugin;
    const app::CProductInfo& getInfo() const override { return m_info; }
    bool init(plug::CPluginManager* manager) override;
    plug::CPluginGUI* createGUI(int parts) override;

private:
    app::CProductInfo m_info{PLUGIN_NAME, 1, 0};
};

}  // namespace measure
