#pragma once

// The per-user configuration file "Ostrada.conf", the folders it lives in and the
// accessors of the user settings that start-up, the main frame, the preferences and the
// help panel share.

#include <wx/fileconf.h>
#include <wx/language.h>
#include <wx/string.h>

#include <memory>

namespace app
{
//! Stored language ids of `User/Language` (kept as older files have them).
constexpr int LANGUAGE_ENGLISH = 58;
constexpr int LANGUAGE_CZECH = 54;

//! Name of both configuration files.
extern const char* const CONFIG_FILE_NAME;
//! The program's folder inside the platform's folders.
extern const char* const PROGRAM_FOLDER;

//! The per-user folder of the settings and the log: the XDG configuration folder
//! ($XDG_CONFIG_HOME, else ~/.config) followed by "Ostrada". The environment variable
//! OSTRADA_USER_DATA_DIR, when set, replaces it (tests never touch the real home).
wxString userDataDir();

//! The per-user folder of older versions, "~/.Ostrada".
wxString oldUserDataDir();

//! Copies the settings file of the older folder into the present one when only the
//! old one exists, so a user keeps the settings once; true when it copied. Nothing
//! happens while OSTRADA_USER_DATA_DIR replaces the folder.
bool adoptOldSettings();

//! The machine-wide configuration folder; OSTRADA_CONFIG_DIR, when set, replaces it.
wxString machineConfigDir();

//! Full paths of the per-user and the machine-wide "Ostrada.conf".
wxString userConfigPath();
wxString machineConfigPath();

//! One configuration file opened for one operation: local file only, no global file,
//! automatic text conversion. Values written reach the file when the object goes.
//! While it lives, the window library's own messages about the file (unreadable, damaged
//! lines, values of the wrong type) go to the program log as lines instead of message
//! boxes, so a damaged file never blocks the program; reads then give their defaults.
class CConfigFile
{
public:
    explicit CConfigFile(const wxString& path);
    ~CConfigFile();
    CConfigFile(const CConfigFile&) = delete;
    CConfigFile& operator=(const CConfigFile&) = delete;

    wxFileConfig& get() { return *m_config; }
    wxFileConfig* operator->() { return m_config.get(); }

    //! How many problems the window library reported for this file so far.
    int problems() const;

private:
    class CLogRedirect;
    std::unique_ptr<CLogRedirect> m_redirect;
    std::unique_ptr<wxFileConfig> m_config;
};

//! Reads `User/Language`: a present value of 0 or more is stored and gives true;
//! otherwise 58 and false.
bool readLanguage(int& id, wxConfigBase& config);
bool writeLanguage(int id, wxConfigBase& config);
//! Position of the id in the offered languages {58, 54}; any other id gives 0.
int languageIndex(int id);

//! "Multi Threaded" for 1, "Single Threaded" otherwise (never translated).
wxString frameModeName(int mode);
//! Reads `User/FrameMode`: 0 or 1 is stored and gives true; otherwise 0 and false.
bool readFrameMode(int& mode, wxConfigBase& config);
bool writeFrameMode(int mode, wxConfigBase& config);

//! Reads `User/LoggingEnabled`: a present value is stored and gives true; otherwise
//! false and false.
bool readLoggingEnabled(bool& enabled, wxConfigBase& config);
bool writeLoggingEnabled(bool enabled, wxConfigBase& config);

//! The running window library's language for a stored id: 54 is Czech, every other id
//! English (older ids of other languages have no meaning in today's library).
wxLanguage toWxLanguage(int storedId);
//! The stored id for a library language: Czech gives 54, anything else 58.
int toStoredLanguage(int wxLanguageId);

}  // namespace app
