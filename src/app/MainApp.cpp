/*
 * Starts the program and reports exceptions that escape the event loop. OnInit works in a fixed
 * order. It enters the program directory and sets the application name before creating folders,
 * because the standard folder paths end with that name. It then reads the language and logging
 * choices from the user config, installs the translations, and gives the data storage its factory.
 * After that it optionally starts the log file, registers the image readers, and only then creates
 * and shows the main frame.
 */
#include "app/MainApp.h"

#include "app/MainFrame.h"
#include "app/ProductInfo.h"
#include "app/StartUp.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/UserSettings.h"

#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include <wx/log.h>

#include <cstdlib>

wxIMPLEMENT_CLASS(CMainApp, wxApp);

bool CMainApp::OnInit()
{
    const wxString workDir = app::enterProgramDirectory();
    // The standard folders end with the application name.
    SetAppName(wxString::FromUTF8(app::CProductInfo::getInstance().name));
    app::ensureFolder(app::machineConfigDir());
    app::ensureFolder(app::userDataDir());
    app::adoptOldSettings();

    // English with logging off, unless the config file says otherwise.
    int language = app::LANGUAGE_ENGLISH;
    bool logging = false;
    {
        app::CConfigFile config(app::userConfigPath());
        app::readLanguage(language, config.get());
        app::readLoggingEnabled(logging, config.get());
    }

    // The box text stays untranslated, because the catalogue it would be translated from is the
    // thing that failed to load.
    if (!app::setUpTranslations(language, workDir))
        gui::messageBox("Cannot find catalog for current language!", "Error", wxOK | wxICON_ERROR);

    // The factory must be in place before the frame is built, since the frame's constructor
    // already fetches storage entries.
    data::CDataStorage::getInstance()->setFactory(data::CStorableFactory::getInstance());

    if (logging) app::startLogFile(app::userDataDir());
    app::logResourceFolders(workDir);
    app::registerImageHandlers();

    auto* frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, app::productTitle(),
                                 wxDefaultPosition, wxSize(640, 300), wxDEFAULT_FRAME_STYLE);
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}

bool CMainApp::OnExceptionInMainLoop()
{
    // Returning true keeps the main loop running after the exception has been reported.
    if (app::reportLoopException()) return true;
    // After an error nothing is known about the state the handler left: nothing more
    // runs, nothing is saved over the user's files.
    std::abort();
}

void CMainApp::OnUnhandledException()
{
    gui::messageBox(_("Unhandled exception caught, program will terminate."), _("Mirvane Error"),
                    wxOK | wxICON_ERROR);
}

void CMainApp::OnFatalException()
{
    gui::messageBox(_("Program has crashed and will terminate."), _("Mirvane Error"),
                    wxOK | wxICON_ERROR);
}
