#pragma once

// The interface between the program and its plug-in libraries. A plug-in library is
// built against these declarations and exports two C functions:
//   int getPluginVersion();                      the host's major version it was built for
//   bool registerPlugin(plug::CPluginManager*);  registers its factories
// The host's classes it calls are exported by the program's executable.

#include "app/ProductInfo.h"

#include "base/Object.h"
#include "base/SharedPtr.h"

#include <wx/aui/auibar.h>
#include <wx/event.h>
#include <wx/menu.h>
#include <wx/panel.h>

namespace data
{
class CDataStorage;
}
namespace scene
{
class CAppMode;
}

namespace plug
{
class CPluginManager;
class CPluginGUI;

//! Plug-in GUI parts the host can place.
enum EPluginParts
{
    PART_PANEL = 1,
    PART_MENU = 2,
    PART_TOOLBAR = 4,
};

//! Command offsets within a plug-in's block that the host itself handles.
enum EPluginOffsets
{
    OFFSET_MENU_ITEM = 3,
    OFFSET_TOGGLE_PANEL = 4,
    OFFSET_TOGGLE_TOOLBAR = 5,
};

//! Where a plug-in stands in the program: its first command id and the main frame.
class CPluginContext : public tvk::base::CObject
{
public:
    int firstCommandId = 0;
    wxWindow* frame = nullptr;
};

//! The program's services a plug-in may use once it is initialised.
class CPluginServices : public tvk::base::CObject
{
public:
    scene::CAppMode* appMode = nullptr;
    data::CDataStorage* storage = nullptr;
};

using tContextPtr = tvk::base::CSharedPtr<CPluginContext>;
using tServicesPtr = tvk::base::CSharedPtr<CPluginServices>;

//! A plug-in's side panel, placed as a page of the panel notebook.
class CPluginPanel : public wxPanel
{
public:
    using wxPanel::wxPanel;
    ~CPluginPanel() override;
    virtual void onCreated() {}
    virtual void onInserted() {}

    tServicesPtr services{nullptr};
};

//! A plug-in's menu, placed in the "Plugins" menu.
class CPluginMenu : public wxMenu
{
public:
    explicit CPluginMenu(const tContextPtr& context) : context(context) {}
    ~CPluginMenu() override;
    virtual void onCreated() {}
    virtual void onInserted() {}

    tContextPtr context{nullptr};
    tServicesPtr services{nullptr};
};

//! A plug-in's toolbar, placed as a pane of the main frame.
class CPluginToolbar : public wxAuiToolBar
{
public:
    using wxAuiToolBar::wxAuiToolBar;
    ~CPluginToolbar() override;
    virtual void onCreated() {}
    virtual void onInserted() {}

    tServicesPtr services{nullptr};
};

//! A plug-in's user interface: makes its parts on first request and receives the
//! command and update-UI events of the plug-in's block.
class CPluginGUI : public wxEvtHandler
{
public:
    CPluginGUI() = default;
    ~CPluginGUI() override;

    virtual CPluginPanel* createPanel(const tContextPtr& /*context*/) { return nullptr; }
    virtual CPluginMenu* createMenu(const tContextPtr& /*context*/) { return nullptr; }
    virtual CPluginToolbar* createToolbar(const tContextPtr& /*context*/) { return nullptr; }
    virtual void onToolbarCreated(CPluginToolbar* /*toolbar*/) {}
    virtual void onMenuCreated(CPluginMenu* /*menu*/) {}
    virtual void onPanelCreated(CPluginPanel* /*panel*/) {}

    //! The part, created on first request when its bit is in the part flags; null
    //! when the bit is clear or the plug-in could not make it.
    CPluginPanel* getPanel();
    CPluginMenu* getMenu();
    CPluginToolbar* getToolbar();

    tContextPtr context{nullptr};
    tServicesPtr services{nullptr};
    int parts = 0;
    // The host owns the placed parts (notebook, menu bar, frame), not the GUI.
    CPluginPanel* panel = nullptr;
    CPluginMenu* menu = nullptr;
    CPluginToolbar* toolbar = nullptr;
};

//! One plug-in object, made by its factory.
class CPlugin
{
public:
    explicit CPlugin(int parts);
    virtual ~CPlugin();
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;

    //! The plug-in's own name and version.
    virtual const app::CProductInfo& getInfo() const = 0;
    //! Called once every plug-in exists; false refuses the plug-in (a missing
    //! dependency, say).
    virtual bool init(CPluginManager* manager) = 0;
    //! A new GUI for the given parts, or null.
    virtual CPluginGUI* createGUI(int /*parts*/) { return nullptr; }

    //! The GUI, created on first request (null when the plug-in has none).
    CPluginGUI* getGUI();

    int parts;
    tContextPtr context;
    tServicesPtr services;
    CPluginGUI* gui = nullptr;
};

//! One factory table entry.
struct SPluginFactory
{
    CPlugin* instance = nullptr;
    CPlugin* (*create)(int parts) = nullptr;
    void (*destroy)(CPlugin* plugin) = nullptr;
};

//! The two exports of a plug-in library.
using tGetPluginVersion = int (*)();
using tRegisterPlugin = bool (*)(CPluginManager* manager);

}  // namespace plug
