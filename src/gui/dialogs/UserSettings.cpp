#include "gui/dialogs/UserSettings.h"

#include "base/Log.h"
#include "data/document/ResourcePath.h"

#include <wx/convauto.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <climits>
#include <cstdio>

namespace app
{
const char* const CONFIG_FILE_NAME = "Ostrada.conf";
const char* const PROGRAM_FOLDER = "Ostrada";

namespace
{
wxString fromEnvironment(const char* name)
{
    wxString value;
    if (wxGetEnv(name, &value) && !value.empty()) return value;
    return wxString();
}

const char* const KEY_LANGUAGE = "User/Language";
const char* const KEY_FRAME_MODE = "User/FrameMode";
const char* const KEY_LOGGING = "User/LoggingEnabled";

// A present value that cannot be used is reported once per read; the default stands.
void logUnusable(wxConfigBase& config, const char* key, const char* fallback)
{
    wxString text;
    if (!config.Read(key, &text)) return;
    tvk::base::logNote(std::string(CONFIG_FILE_NAME) + ": " + key + " = \"" + text.utf8_string() +
                       "\" cannot be used, " + fallback + " instead");
}

// Reads an integer value exactly: surrounding blanks allowed, nothing else.
bool readLong(wxConfigBase& config, const char* key, long& value)
{
    wxString text;
    if (!config.Read(key, &text)) return false;
    return text.Trim(true).Trim(false).ToLong(&value);
}
}  // namespace

wxString userDataDir()
{
    const wxString dir = fromEnvironment("OSTRADA_USER_DATA_DIR");
    if (!dir.empty()) return dir;
    // The library's user data folder stays "~/.Ostrada" whatever the layout; its XDG
    // configuration folder follows $XDG_CONFIG_HOME.
    wxStandardPaths& paths = wxStandardPaths::Get();
    paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
    return paths.GetUserConfigDir() + "/" + PROGRAM_FOLDER;
}

wxString oldUserDataDir() { return wxFileName::GetHomeDir() + "/." + PROGRAM_FOLDER; }

bool adoptOldSettings()
{
    if (!fromEnvironment("OSTRADA_USER_DATA_DIR").empty()) return false;
    const wxString present = userConfigPath();
    const wxString old = oldUserDataDir() + "/" + CONFIG_FILE_NAME;
    if (wxFileName::Exists(present) || !wxFileName::FileExists(old)) return false;
    bool copied = false;
    {
        wxLogNull quiet;
        copied = (wxFileName::DirExists(userDataDir()) ||
                  wxFileName::Mkdir(userDataDir(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) &&
                 wxCopyFile(old, present, false);
    }
    // The old file stays where it is: an older version may still be started.
    tvk::base::logNote(copied ? "Settings taken over from " + old.utf8_string() + " into " +
                                    present.utf8_string()
                              : "Settings of " + old.utf8_string() + " could not be copied to " +
                                    present.utf8_string());
    return copied;
}

wxString machineConfigDir()
{
    const wxString dir = fromEnvironment("OSTRADA_CONFIG_DIR");
    if (!dir.empty()) return dir;
    // The platform folder is shared by every program here ("/etc"): ours is a folder in it.
    return wxStandardPaths::Get().GetConfigDir() + "/ostrada";
}

wxString userConfigPath() { return userDataDir() + "/" + CONFIG_FILE_NAME; }

wxString machineConfigPath()
{
    const wxString path = machineConfigDir() + "/" + CONFIG_FILE_NAME;
    // A program run from its build folder or installed into a prefix without a machine
    // file of its own starts with the layout it ships.
    if (fromEnvironment("OSTRADA_CONFIG_DIR").empty() && !wxFileExists(path))
    {
        const wxString shipped =
            wxString::FromUTF8(data::getResourcePath(std::string("etc/") + CONFIG_FILE_NAME));
        if (wxFileExists(shipped)) return shipped;
    }
    return path;
}

// Turns the window library's messages into program log lines for as long as a
// configuration file is open; the library would show them as boxes otherwise.
class CConfigFile::CLogRedirect : public wxLog
{
public:
    explicit CLogRedirect(const wxString& path) : m_path(path.utf8_string())
    {
        m_previous = wxLog::SetActiveTarget(this);
    }
    ~CLogRedirect() override { wxLog::SetActiveTarget(m_previous); }

    int problems() const { return m_problems; }

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override
    {
        if (level <= wxLOG_Warning) ++m_problems;
        // The log file may not be open yet (its switch is in this very file).
        std::fprintf(stderr, "%s: %s\n", m_path.c_str(), msg.utf8_str().data());
        tvk::base::logNote(m_path + ": " + msg.utf8_string());
    }

private:
    std::string m_path;
    wxLog* m_previous = nullptr;
    int m_problems = 0;
};

CConfigFile::CConfigFile(const wxString& path) : m_redirect(std::make_unique<CLogRedirect>(path))
{
    // The library reads a folder or an unreadable file as an empty file without a word.
    if (wxFileName::Exists(path) &&
        (!wxFileName::FileExists(path) || !wxFileName::IsFileReadable(path)))
        wxLogWarning("'%s' is not a readable file; the defaults are used", path);
    m_config = std::make_unique<wxFileConfig>(wxString(), wxString(), path, wxString(),
                                              wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
}

CConfigFile::~CConfigFile()
{
    // Saving happens here; its failures are reported through the redirect too.
    m_config.reset();
    m_redirect.reset();
}

int CConfigFile::problems() const { return m_redirect->problems(); }

bool readLanguage(int& id, wxConfigBase& config)
{
    long value = -1;
    if (readLong(config, KEY_LANGUAGE, value) && value >= 0 && value <= INT_MAX)
    {
        id = static_cast<int>(value);
        return true;
    }
    logUnusable(config, KEY_LANGUAGE, "58");
    id = LANGUAGE_ENGLISH;
    return false;
}

bool writeLanguage(int id, wxConfigBase& config)
{
    return config.Write(KEY_LANGUAGE, static_cast<long>(id));
}

int languageIndex(int id) { return id == LANGUAGE_CZECH ? 1 : 0; }

wxString frameModeName(int mode) { return mode == 1 ? "Multi Threaded" : "Single Threaded"; }

bool readFrameMode(int& mode, wxConfigBase& config)
{
    long value = -1;
    if (readLong(config, KEY_FRAME_MODE, value) && (value == 0 || value == 1))
    {
        mode = static_cast<int>(value);
        return true;
    }
    logUnusable(config, KEY_FRAME_MODE, "0");
    mode = 0;
    return false;
}

bool writeFrameMode(int mode, wxConfigBase& config)
{
    return config.Write(KEY_FRAME_MODE, static_cast<long>(mode));
}

bool readLoggingEnabled(bool& enabled, wxConfigBase& config)
{
    // Written as 1 or 0; anything else is not taken for a yes.
    long value = -1;
    if (readLong(config, KEY_LOGGING, value) && (value == 0 || value == 1))
    {
        enabled = value == 1;
        return true;
    }
    logUnusable(config, KEY_LOGGING, "false");
    enabled = false;
    return false;
}

bool writeLoggingEnabled(bool enabled, wxConfigBase& config)
{
    return config.Write(KEY_LOGGING, enabled);
}

wxLanguage toWxLanguage(int storedId)
{
    return storedId == LANGUAGE_CZECH ? wxLANGUAGE_CZECH : wxLANGUAGE_ENGLISH;
}

int toStoredLanguage(int wxLanguageId)
{
    return wxLanguageId == wxLANGUAGE_CZECH ? LANGUAGE_CZECH : LANGUAGE_ENGLISH;
}

}  // namespace app
