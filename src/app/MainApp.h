#pragma once

#include <wx/app.h>

//! The application object: starts the program (working directory, folders, settings,
//! translations, data storage, log, image readers, main frame) and reports exceptions
//! that leave an event handler.
class CMainApp : public wxApp
{
public:
    bool OnInit() override;
    void OnFatalException() override;
    void OnUnhandledException() override;
    bool OnExceptionInMainLoop() override;

private:
    wxDECLARE_CLASS(CMainApp);
};
