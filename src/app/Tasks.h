#pragma once

// The tasks behind the file and planning commands: each asks for its file or folder,
// runs the data model's worker under the modal progress dialog and tells the user
// about a failure once, with a message box (the details go to the program log, never
// into a second box). The data model refuses a bad file before it changes anything, so a
// failed load keeps the planning that was open.

#include <wx/string.h>

class wxWindow;

namespace data
{
class CExamination;
}

namespace tasks
{
//! Asks for a folder, scans it for DICOM series, lets the user choose one and the
//! volume of interest, and loads it into the patient data. Throws CTaskFailure after
//! its own message (none for a cancelled chooser); the patient name (as the data model
//! decoded it) and the folder go to the outputs.
void loadPatientDicomData(wxWindow* parent, data::CExamination& examination, wxString& patient,
                          wxString& directory);

//! Asks for a volume file and loads it into the patient data; throws CTaskFailure.
void loadPatientVlmData(wxWindow* parent, data::CExamination& examination, wxString& path);

//! Asks for a file and writes the active data set to it; throws CTaskFailure. The
//! file is replaced only by a complete one.
void saveVlmData(wxWindow* parent, data::CExamination& examination);

//! Asks for a file and writes the planning to it. True when the file was written; then
//! title, when given, receives the frame title naming the workspace's patient and file.
//! False when the chooser was cancelled or the save failed (which was reported); a failed
//! or cancelled save keeps the old file and the undo history.
bool saveWorkspace(wxWindow* parent = nullptr, wxString* title = nullptr);

//! Asks for a workspace file and loads it. False when the chooser was cancelled. A
//! file that cannot be read whole keeps the open planning; a cancel, or a failure
//! after the planning was cleared, leaves it empty; each says so. When given, title
//! receives the frame title for what the load left open (the workspace's patient and
//! file, or the bare product title for an emptied planning); it is left alone when
//! the open planning was kept.
bool loadWorkspace(wxWindow* parent = nullptr, wxString* title = nullptr);

//! Recomputes the planning stage from the data: 0 without patient data, 1 with data
//! and no implant, 2 with implants not all verified, 3 when all passed.
void updateWizardState();

//! The frame title naming what is open: the product title and, in parentheses, the
//! given parts joined by ", ".
wxString frameTitle(const wxString& first, const wxString& second = wxString());

}  // namespace tasks
