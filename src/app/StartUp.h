#pragma once

// The steps of the program's start-up, each usable on its own (tests run them apart).

#include <wx/string.h>

namespace app
{
//! Makes the program's folder (the executable's folder, or the folder that holds the
//! "bin" it lies in) the working directory, so relative resource paths resolve beside
//! the program wherever it was started from; answers the folder.
wxString enterProgramDirectory();

//! Creates a missing folder (its last level only); a failure is ignored.
void ensureFolder(const wxString& folder);

//! Installs the interface translations for a stored language id, looking for the
//! catalogue "ostrada" under workDir + "/locale" and the data folder's "locale". Needs no
//! system locale. False when the language needs a catalogue that was not found (the
//! interface then stays untranslated); English needs none.
bool setUpTranslations(int storedLanguage, const wxString& workDir);

//! Opens "Ostrada.log" in folder (emptying it) as the log's file channel and writes the
//! start lines.
void startLogFile(const wxString& folder);

//! Writes the working directory and every missing resource folder to the log.
void logResourceFolders(const wxString& workDir);

//! The image readers the program uses: XPM, PNG, JPEG and GIF.
void registerImageHandlers();

//! Reports the exception being handled (call it inside a catch) in the log and in one
//! box, and answers whether the event loop may go on: after a toolkit warning it may;
//! after a toolkit error or any other standard exception it may not. Anything else is
//! rethrown.
bool reportLoopException();

//! The translated frame title with the product name and version.
wxString productTitle();

}  // namespace app
