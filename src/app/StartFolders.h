#pragma once

// Where the file and folder choosers start: the folder last used for the same kind of
// file, kept in the user settings, else the user's documents, else home; never the
// program's own folder, where the working directory lies and where plans would mix with
// the program's files.

#include <wx/string.h>

namespace app
{
//! The kinds of file whose choosers remember their folders apart.
enum class EFileKind
{
    DICOM,       //!< the folder of a DICOM import
    VOLUME,      //!< volume files (.vlm)
    WORKSPACE,   //!< workspaces (.edp)
    MODEL,       //!< surface models (.stl)
    SCREENSHOT,  //!< screenshots
    PRINT,       //!< pages printed to a file
};

//! The user settings key that keeps the last folder of kind ("User/WorkspaceDirectory").
const char* folderKey(EFileKind kind);

//! The user's documents folder as the XDG user folders name it, when it exists; else
//! the home folder, when it exists. Neither counts when it is the working directory:
//! then the file system's root.
wxString defaultFolder();

//! The folder a chooser of kind starts in: the one last remembered for kind while it
//! still exists, else defaultFolder().
wxString startFolder(EFileKind kind);

//! Remembers folder for the next chooser of kind.
void rememberFolder(EFileKind kind, const wxString& folder);

//! Remembers the folder of the file path for the next chooser of kind.
void rememberFileFolder(EFileKind kind, const wxString& path);

}  // namespace app
