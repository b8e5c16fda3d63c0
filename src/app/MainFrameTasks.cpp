// The main frame's file and workspace commands: each runs its task and, on success,
// names what is open in the title and sets the planning stage.
#include "app/MainFrame.h"

#include "app/Tasks.h"
#include "app/WizardState.h"

#include "base/Log.h"
#include "data/curve/DentalCurve.h"
#include "data/document/Examination.h"
#include "data/document/PlanningChanges.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/OSGCanvas.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/TaskFailure.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <functional>
#include <new>

namespace
{
void logFailure(const tasks::CTaskFailure& failure) { tvk::base::logNote(failure.message); }

//! Runs a task that opens data; false after its failure was logged or told.
bool runOpening(wxWindow* parent, const std::function<void()>& task)
{
    try
    {
        task();
        return true;
    }
    catch (const tasks::CTaskFailure& failure)
    {
        logFailure(failure);
    }
    catch (const std::bad_alloc&)
    {
        gui::messageBox(_("Cannot allocate enough memory!"), _("Error"), wxOK | wxICON_ERROR,
                        parent);
    }
    return false;
}

//! Whether a patient volume is open without a dental arch over it.
bool volumeWithoutArch()
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    {
        data::CObjectPtr<data::CDensityData> volume(
            storage->getEntry(data::Storage::PatientData, data::ENTRY_READ));
        if (!volume->hasData()) return false;
    }
    data::CObjectPtr<data::CDentalCurve> curve(
        storage->getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
    return curve->getControlArray()->size() < 2;
}
}  // namespace

void CMainFrame::refreshViews()
{
    for (int view = 0; view < VIEW_COUNT; ++view)
        if (OSGwxCanvas* canvas = getViewCanvas(view)) canvas->Refresh(false);
}

bool CMainFrame::mayDiscardPlanning(const wxString& question)
{
    if (!m_examination->getPlanningChanges().hasChanges()) return true;
    switch (gui::saveChangesBox(question, _("Confirm"), this))
    {
        case wxYES:
            return saveWorkspace();
        case wxNO:
            return true;
        default:
            return false;
    }
}

bool CMainFrame::saveWorkspace()
{
    wxString title;
    if (!tasks::saveWorkspace(this, &title)) return false;
    SetTitle(title);
    m_examination->getPlanningChanges().markSaved();
    return true;
}

void CMainFrame::OnImportDicom(wxCommandEvent&)
{
    if (!mayDiscardPlanning(_("Save changes to the planning before importing DICOM data?"))) return;
    wxString patient, directory;
    if (!runOpening(this,
                    [&] { tasks::loadPatientDicomData(this, *m_examination, patient, directory); }))
        return;
    SetTitle(tasks::frameTitle(patient, directory));
    app::CWizardState::getInstance()->state = 1;
    m_examination->getPlanningChanges().markSaved();
    refreshViews();
}

void CMainFrame::OnLoadVlm(wxCommandEvent&)
{
    if (!mayDiscardPlanning(_("Save changes to the planning before loading volumetric data?")))
        return;
    wxString path;
    if (!runOpening(this, [&] { tasks::loadPatientVlmData(this, *m_examination, path); })) return;
    SetTitle(tasks::frameTitle(path));
    app::CWizardState::getInstance()->state = 1;
    m_examination->getPlanningChanges().markSaved();
    refreshViews();
}

void CMainFrame::OnSaveVlm(wxCommandEvent&)
{
    try
    {
        tasks::saveVlmData(this, *m_examination);
    }
    catch (const tasks::CTaskFailure& failure)
    {
        logFailure(failure);
    }
}

void CMainFrame::OnSaveWorkspace(wxCommandEvent&) { saveWorkspace(); }

void CMainFrame::OnLoadWorkspace(wxCommandEvent&)
{
    if (!mayDiscardPlanning(_("Save changes to the planning before loading a workspace?"))) return;
    wxString title;
    tasks::loadWorkspace(this, &title);
    if (!title.empty()) SetTitle(title);
    // A workspace that keeps no arch gets the default one over its volume, as an
    // import lays it: without one the panoramic and normal-slice views stay empty.
    if (volumeWithoutArch()) m_examination->densityDataChanged(data::Storage::PatientData);
    // A title comes back when the load replaced the planning (a kept one stays as it was).
    if (!title.empty()) m_examination->getPlanningChanges().markSaved();
    refreshViews();
}
