// Window layouts: the user's saved perspective, the installation's default one and the
// layout restored at start-up, with the frame rendering mode.
#include "app/MainFrame.h"

#include "app/AuiNotebookExt.h"

#include "graph/canvas/OSGCanvas.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/UserSettings.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

namespace
{
// The only layout version read back.
constexpr long LAYOUT_VERSION = 4;

struct SLayoutKeys
{
    const char* version;
    const char* size;
    const char* tools;
    const char* panels;
};

const SLayoutKeys USER_KEYS = {"User/Version", "User/Size", "User/Tools", "User/Panels"};
const SLayoutKeys DEFAULT_KEYS = {"Default/Version", "Default/Size", "Default/Tools",
                                  "Default/Panels"};

bool validSet(wxConfigBase& config, const SLayoutKeys& keys)
{
    long version = 0;
    return config.Read(keys.version, &version) && version == LAYOUT_VERSION;
}

// The text of key from the first valid set that has it.
bool readLayoutText(wxString& text, const char* SLayoutKeys::*key, wxConfigBase& user,
                    bool userValid, wxConfigBase& machine, bool machineValid)
{
    if (userValid && user.Read(USER_KEYS.*key, &text)) return true;
    return machineValid && machine.Read(DEFAULT_KEYS.*key, &text);
}
}  // namespace

//! Moves, sizes and maximises the frame as a stored pane description says.
static bool applyFrameSize(wxFrame& frame, wxAuiManager& manager, const wxString& text)
{
    wxAuiPaneInfo info;
    manager.LoadPaneInfo(text, info);
    if (info.floating_size.x <= 0 || info.floating_size.y <= 0) return false;
    frame.Maximize(false);
    frame.SetSize(wxRect(info.floating_pos, info.floating_size));
    if (info.IsMaximized()) frame.Maximize(true);
    return true;
}

void CMainFrame::OnSaveUserPerspective(wxCommandEvent& /*event*/)
{
    app::CConfigFile file(app::userConfigPath());
    wxConfigBase& config = file.get();
    config.Write(USER_KEYS.version, LAYOUT_VERSION);
    config.Write(USER_KEYS.tools, m_manager.SavePerspective());
    config.Write(USER_KEYS.panels, m_notebook->savePerspective());
    wxAuiPaneInfo size;
    size.FloatingPosition(GetPosition()).FloatingSize(GetSize());
    if (IsMaximized()) size.Maximize();
    config.Write(USER_KEYS.size, m_manager.SavePaneInfo(size));
}

//! Applies one stored layout set; false at the first step that fails.
static bool loadLayout(wxFrame& frame, wxAuiManager& manager, CAuiNotebookExt& notebook,
                       wxConfigBase& config, const SLayoutKeys& keys)
{
    wxString text;
    if (!validSet(config, keys)) return false;
    if (!config.Read(keys.size, &text) || !applyFrameSize(frame, manager, text)) return false;
    if (!config.Read(keys.tools, &text) || !manager.LoadPerspective(text, false)) return false;
    return config.Read(keys.panels, &text) && notebook.loadPerspective(text);
}

void CMainFrame::OnLoadUserPerspective(wxCommandEvent& /*event*/)
{
    bool loaded = false;
    {
        app::CConfigFile file(app::userConfigPath());
        loaded = loadLayout(*this, m_manager, *m_notebook, file.get(), USER_KEYS);
    }
    if (!loaded)
        gui::messageBox(_("Failed to load user perspective!"), _("Error"), wxOK | wxICON_ERROR,
                        this);
    m_manager.Update();
}

void CMainFrame::OnLoadDefaultPerspective(wxCommandEvent& /*event*/)
{
    // The installation's layout lives in the machine-wide file, which the program
    // never writes.
    bool loaded = false;
    {
        app::CConfigFile file(app::machineConfigPath());
        loaded = loadLayout(*this, m_manager, *m_notebook, file.get(), DEFAULT_KEYS);
    }
    if (!loaded)
        gui::messageBox(_("Failed to load default perspective!"), _("Error"), wxOK | wxICON_ERROR,
                        this);
    m_manager.Update();
}

void CMainFrame::restoreLayout()
{
    app::CConfigFile userFile(app::userConfigPath());
    app::CConfigFile machineFile(app::machineConfigPath());
    wxConfigBase& user = userFile.get();
    wxConfigBase& machine = machineFile.get();
    const bool userValid = validSet(user, USER_KEYS);
    const bool machineValid = validSet(machine, DEFAULT_KEYS);

    int mode = 0;
    app::readFrameMode(mode, user);
    if (mode == 1)
    {
        for (int view = 0; view < VIEW_COUNT; ++view)
            if (OSGwxCanvas* canvas = getViewCanvas(view)) canvas->setMultiThreaded();
    }

    // Each part takes its own source: user set first, then the installation's.
    wxString text;
    if (readLayoutText(text, &SLayoutKeys::size, user, userValid, machine, machineValid))
        applyFrameSize(*this, m_manager, text);
    if (readLayoutText(text, &SLayoutKeys::tools, user, userValid, machine, machineValid))
        m_manager.LoadPerspective(text, false);
    if (readLayoutText(text, &SLayoutKeys::panels, user, userValid, machine, machineValid))
        m_notebook->loadPerspective(text);
}
