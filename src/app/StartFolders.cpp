#include "app/StartFolders.h"

#include "gui/dialogs/UserSettings.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <filesystem>
#include <system_error>

namespace app
{
namespace
{
bool isWorkingFolder(const wxString& folder)
{
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(folder.utf8_string()),
                                       std::filesystem::current_path(error), error);
}

//! An absolute folder that is there: a relative one would be taken from the working
//! directory, the program's folder.
bool isUsableStart(const wxString& folder)
{
    return !folder.empty() && wxFileName(folder).IsAbsolute() && wxFileName::DirExists(folder);
}
}  // namespace

const char* folderKey(EFileKind kind)
{
    switch (kind)
    {
        case EFileKind::DICOM:
            return "User/Directory";
        case EFileKind::VOLUME:
            return "User/VolumeDirectory";
        case EFileKind::WORKSPACE:
            return "User/WorkspaceDirectory";
        case EFileKind::MODEL:
            return "User/ModelDirectory";
        case EFileKind::SCREENSHOT:
            return "Screenshot/Path";
        case EFileKind::PRINT:
            return "User/PrintDirectory";
    }
    return "User/Directory";
}

wxString defaultFolder()
{
    wxString documents;
    {
        // The library reads $XDG_CONFIG_HOME/user-dirs.dirs and answers the home folder
        // when it names no documents folder or one that is not there.
        wxLogNull quiet;
        documents = wxStandardPaths::Get().GetDocumentsDir();
    }
    for (const wxString& folder : {documents, wxFileName::GetHomeDir()})
        if (isUsableStart(folder) && !isWorkingFolder(folder)) return folder;
    // The root is always there and is nobody's program folder.
    return wxFileName::GetPathSeparator();
}

wxString startFolder(EFileKind kind)
{
    wxString folder;
    {
        CConfigFile config(userConfigPath());
        folder = config->Read(folderKey(kind), wxString());
    }
    return isUsableStart(folder) ? folder : defaultFolder();
}

void rememberFolder(EFileKind kind, const wxString& folder)
{
    if (folder.empty()) return;
    CConfigFile config(userConfigPath());
    config->Write(folderKey(kind), folder);
}

void rememberFileFolder(EFileKind kind, const wxString& path)
{
    rememberFolder(kind, wxFileName(path).GetPath(wxPATH_GET_VOLUME));
}

}  // namespace app
