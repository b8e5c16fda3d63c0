/*
 * Provides the start-up steps one by one: entering the program's folder, creating folders,
 * installing translations, opening the log file, checking the resource folders, registering image
 * readers, reporting exceptions that reach the event loop, and the title text. The functions keep
 * no state of their own; what they set up is installed globally in the working directory, the
 * translation object, the log and the image handler list. The folder answered by
 * enterProgramDirectory is the workDir that setUpTranslations and logResourceFolders take.
 */
#include "app/StartUp.h"

#include "app/ProductInfo.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/UserSettings.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "data/document/ResourcePath.h"
#include "system/Timestamp.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>

namespace app
{
wxString enterProgramDirectory()
{
    const wxString folder = wxString::FromUTF8(data::getProgramDirectory());
    if (!folder.empty()) wxSetWorkingDirectory(folder);
    // Answers the actual working directory, so when the program folder is empty or cannot be
    // entered the caller still gets the folder that relative paths resolve against.
    return wxGetCwd();
}

void ensureFolder(const wxString& folder)
{
    if (folder.empty() || wxFileName::DirExists(folder)) return;
    wxLogNull quiet;
    // A new account may not have the parent (~/.config) yet.
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

bool setUpTranslations(int storedLanguage, const wxString& workDir)
{
    // Both prefixes are registered before any catalogue is added, so the lookup covers the
    // program's folder and the data folder.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(workDir + "/locale");
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxStandardPaths::Get().GetDataDir() +
                                                         "/locale");
    // Translations only, no C locale: numbers in files keep being read with a point.
    auto* translations = new wxTranslations;
    translations->SetLanguage(toWxLanguage(storedLanguage));
    // wxTranslations::Set takes ownership of the object, and the catalogues are then added to the
    // installed instance.
    wxTranslations::Set(translations);
    // Silences the library's log messages about catalogues that cannot be found.
    wxLogNull quiet;
    translations->AddStdCatalog();
    // The second argument names the language of the catalogue's source strings, so for English no
    // file is needed and the answer is true.
    return translations->AddCatalog("ostrada", wxLANGUAGE_ENGLISH);
}

void startLogFile(const wxString& folder)
{
    const std::string path = (folder + "/Ostrada.log").utf8_string();
    tvk::base::CGlobalLog::getInstance()->registerChannel(new tvk::base::CLogChannelFStream(path));
    tvk::base::logNote("Logging enabled");
    tvk::sys::logTimed("Ostrada started");
}

void logResourceFolders(const wxString& workDir)
{
    tvk::base::logNote("Working directory " + workDir.utf8_string());
    for (const char* folder : {"icons", "locale", "fonts", "doc", "implants", "plugins"})
        if (!wxFileName::DirExists(workDir + "/" + folder))
            tvk::base::logNote(std::string("Missing resource folder ") + folder);
}

void registerImageHandlers()
{
    // Each reader is added only when it is absent, so a second call registers no duplicates.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_XPM)) wxImage::AddHandler(new wxXPMHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF)) wxImage::AddHandler(new wxGIFHandler);
}

bool reportLoopException()
{
    wxString text;
    bool goOn = false;
    try
    {
        // Rethrows the exception now being handled so the catch clauses below sort it by type;
        // outside a catch this would end the program.
        throw;
    }
    catch (const tvk::base::CWarning& e)
    {
        text = wxString::Format(_("Caught Tovik warning in Mirvane application (%s,%d,%s)."),
                                wxString::FromUTF8(e.getFile()), e.getLine(),
                                wxString::FromUTF8(e.getMessage()));
        // Only a warning lets the event loop go on.
        goOn = true;
    }
    catch (const tvk::base::CError& e)
    {
        text = wxString::Format(_("Caught Tovik error in Mirvane application (%s,%d,%s)."),
                                wxString::FromUTF8(e.getFile()), e.getLine(),
                                wxString::FromUTF8(e.getMessage()));
    }
    catch (const std::exception& e)
    {
        text = wxString::Format(_("Caught exception in Mirvane application (%s)."),
                                wxString::FromUTF8(e.what()));
    }
    tvk::base::logNote(text.utf8_string());
    // Through the program's own box, which a test can answer; the library's fatal-error
    // box could not be.
    gui::messageBox(text, goOn ? _("Mirvane Warning") : _("Mirvane Error"),
                    wxOK | (goOn ? wxICON_WARNING : wxICON_ERROR));
    return goOn;
}

wxString productTitle()
{
    return _("Ostrada 1.3 -- Navigation and implants planning software for dentistry");
}

}  // namespace app
