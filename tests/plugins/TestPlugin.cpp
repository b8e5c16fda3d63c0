// A plug-in library built four ways for the host's tests (TEST_PLUGIN_KIND):
//   1 good: registers "Tarvel" with a panel, a menu and a toolbar; records the last
//     command it received in its panel's name
//   2 built for another major version
//   3 its init refuses ("Needy")
//   4 exports no registerPlugin
//   5 late: registers "Latecomer", whose panel cannot be made at the first request
#include "app/Plugin.h"
#include "app/PluginManager.h"

#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/panel.h>

#ifndef TEST_PLUGIN_KIND
#error "TEST_PLUGIN_KIND must be set"
#endif

namespace
{
constexpr int OWN_COMMAND = 10;

class CTestGUI : public plug::CPluginGUI
{
public:
    CTestGUI() { Bind(wxEVT_MENU, &CTestGUI::onCommand, this); }

    plug::CPluginPanel* createPanel(const plug::tContextPtr& context) override
    {
        if (TEST_PLUGIN_KIND == 5 && m_panelRequests++ == 0) return nullptr;
        auto* panel = new plug::CPluginPanel(context->frame, wxID_ANY);
        panel->SetName("TestPluginPanel");
        return panel;
    }
    plug::CPluginMenu* createMenu(const plug::tContextPtr& context) override
    {
        auto* menu = new plug::CPluginMenu(context);
        menu->AppendCheckItem(context->firstCommandId + plug::OFFSET_TOGGLE_PANEL, "Show Panel");
        menu->Append(context->firstCommandId + OWN_COMMAND, "Own Command");
        return menu;
    }
    plug::CPluginToolbar* createToolbar(const plug::tContextPtr& context) override
    {
        auto* bar = new plug::CPluginToolbar(context->frame, wxID_ANY);
        bar->SetName("TestPluginToolbar");
        bar->AddTool(context->firstCommandId + OWN_COMMAND, "Own", wxNullBitmap);
        bar->Realize();
        return bar;
    }

private:
    void onCommand(wxCommandEvent& event)
    {
        if (panel) panel->SetName(wxString::Format("%d", event.GetId()));
    }
    int m_panelRequests = 0;
};

class CTestPlugin : public plug::CPlugin
{
public:
    using plug::CPlugin::CPlugin;
    const app::CProductInfo& getInfo() const override { return m_info; }
    bool init(plug::CPluginManager*) override { return TEST_PLUGIN_KIND != 3; }
    plug::CPluginGUI* createGUI(int) override { return new CTestGUI; }

private:
    app::CProductInfo m_info{TEST_PLUGIN_KIND == 5 ? "Latecomer" : "Tarvel", 1, 0};
};

plug::CPlugin* create(int parts) { return new CTestPlugin(parts); }
void destroy(plug::CPlugin* plugin) { delete plugin; }
}  // namespace

extern "C" __attribute__((visibility("default"))) int getPluginVersion()
{
    return TEST_PLUGIN_KIND == 2 ? 2 : 1;
}

#if TEST_PLUGIN_KIND != 4
extern "C" __attribute__((visibility("default"))) bool registerPlugin(plug::CPluginManager* manager)
{
    const char* name = TEST_PLUGIN_KIND == 3   ? "Needy"
                       : TEST_PLUGIN_KIND == 2 ? "Old"
                       : TEST_PLUGIN_KIND == 5 ? "Latecomer"
                                               : "Tarvel";
    return manager->registerFactory(name, &create, &destroy);
}
#endif
