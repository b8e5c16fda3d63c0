/*
 * Runs the main window's file tasks: importing a DICOM folder, reading and saving volume files,
 * and saving and loading workspaces, each behind a chooser, a progress dialog and a message box.
 * The void tasks end a failure or Cancel by throwing CTaskFailure once any box has been shown,
 * while the workspace tasks answer a bool. A CCancelWatch placed between each progress dialog and
 * its worker lets a false result from the worker be told apart as a Cancel. The tasks read and
 * change the shared storage's patient data and saved entries, remember chooser folders through the
 * start-folder functions, and updateWizardState derives the wizard step from the patient data and
 * the implant counts.
 */
#include "app/Tasks.h"

#include "app/StartFolders.h"
#include "app/StartUp.h"
#include "app/WizardState.h"

#include "base/Log.h"
#include "data/volume/DensityData.h"
#include "data/dicom/DicomLoader.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/SerializationManager.h"
#include "data/dicom/Series.h"
#include "data/volume/SeriesImport.h"
#include "data/document/SmallObjects.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/SeriesSelectionDialog.h"
#include "gui/dialogs/TaskFailure.h"
#include "gui/dialogs/UserSettings.h"
#include "gui/dialogs/VolumeLimiterDialog.h"
#include "image/DicomSlice.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <exception>
#include <string>

namespace tasks
{
namespace
{
const long ERROR_BOX = wxOK | wxICON_ERROR;
// A cancel is the user's own choice: told as information, never as an error.
const long INFORMATION_BOX = wxOK | wxICON_INFORMATION;

//! The progress callback handed to a worker: forwards to the dialog and remembers a
//! Cancel, so that a worker that stops quietly can still be told from one that finished.
class CCancelWatch
{
public:
    explicit CCancelWatch(CProgress* dialog) : m_dialog(dialog) {}

    // A false from the dialog latches m_cancelled, and from then on every call answers false, even
    // if the dialog would report progress again.
    bool progress(int done, int total)
    {
        if (!m_dialog->progress(done, total)) m_cancelled = true;
        return !m_cancelled;
    }
    // The function object keeps this pointer, so the watch must outlive the worker call it is
    // handed to.
    tvk::mod::CProgress::TProgressFunc func() { return {this, &CCancelWatch::progress}; }
    bool cancelled() const { return m_cancelled; }

private:
    CProgress* m_dialog;
    bool m_cancelled = false;
};

// Paths go to the volume and DICOM loaders as wide strings and to the workspace functions as
// UTF-8.
std::wstring widePath(const wxString& path) { return path.ToStdWstring(); }
std::string utf8Path(const wxString& path) { return std::string(path.utf8_str()); }

// With an empty box text no message is shown and only the exception is thrown.
[[noreturn]] void fail(wxWindow* parent, const wxString& box, const std::string& note)
{
    if (!box.empty()) gui::messageBox(box, _("Error"), ERROR_BOX, parent);
    throw CTaskFailure(note);
}

[[noreturn]] void tellCancelled(wxWindow* parent, const wxString& box, const std::string& note)
{
    gui::messageBox(box, _("Information"), INFORMATION_BOX, parent);
    throw CTaskFailure(note);
}

data::CSeries* scanFolder(const wxString& directory)
{
    CProgressHolder progress(_("Scanning the directory for DICOM datasets, please wait..."));
    tvk::base::CSharedPtr<data::CDicomLoader> loader(new data::CDicomLoader);
    // A Cancel stops the walk; the series found so far are still offered.
    loader->setProgressFunc(progress->getProgressFunc());
    // The progress holder's own callback is used here rather than a watch, because a cancelled
    // scan is not reported apart from a finished one.
    return loader->scanDirectory(widePath(directory));
}

//! Index of the series the user chose, or -1 after Cancel.
int chooseSeries(wxWindow* parent, data::CSeries* series)
{
    auto* dialog = new CSeriesSelectionDialog(
        parent, CSeriesSelectionDialog::ID_SERIES_DIALOG,
        _("Please, select one of the found DICOM series..."), wxDefaultPosition, wxSize(400, 300),
        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
            wxRESIZE_BORDER);
    dialog->fillList(series);
    const int result = dialog->ShowModal();
    const int chosen = dialog->getSelectedSeries();
    dialog->Hide();
    dialog->Destroy();
    // A ShowModal result of 0 counts as Cancel; any other result answers the dialog's current
    // selection.
    return result == 0 ? -1 : chosen;
}

//! A series over the bounds every volume keeps is refused with its sizes and the limit
//! before the data model is asked to load any of it. A middle image that cannot be read
//! is left to the import to report.
void refuseTooLarge(wxWindow* parent, const data::CSerieInfo& serie)
{
    tvk::img::CDicomSlice middle;
    // The middle file stands for the series when its size is worked out, e.g. index 50 of 101
    // files; an unreadable one skips the check.
    if (!serie.loadSlice(serie.getNumOfFiles() / 2, middle, true)) return;
    const data::CSeriesImport::SSeriesSize size = data::CSeriesImport::seriesSize(serie, middle);
    if (size.fitsBounds()) return;
    fail(parent, CSeriesSelectionDialog::tooLargeMessage(size),
         "DICOM series of " + std::to_string(size.x) + " x " + std::to_string(size.y) + " x " +
             std::to_string(size.z) + " voxels is too large to be loaded");
}

void recordSeries(const data::CSerieInfo& serie)
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    data::CObjectPtr<data::CImageLoaderInfo> info(
        storage->getEntry(data::Storage::ImageLoaderInfo));
    data::CSeriesImport::describe(serie, *info);
    storage->invalidate(info.getEntry(), 0);
}

//! Lets the user narrow the new volume. Cancel (or the close box) keeps the whole
//! volume: the user asked for nothing to be cut.
void chooseVolumeOfInterest(wxWindow* parent, data::CExamination& examination)
{
    tvk::base::CSharedPtr<data::CDensityData> volume;
    {
        // The object pointer lives only inside this block, so it is gone before the modal dialog
        // runs and only the shared pointer keeps the volume.
        data::CObjectPtr<data::CDensityData> data(
            data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
        volume = data.get();
    }
    auto* dialog =
        new CVolumeLimiterDialog(parent, CVolumeLimiterDialog::ID_LIMITER_DIALOG,
                                 _("Please, select volume of your interest... "), wxDefaultPosition,
                                 wxSize(600, 600), CVolumeLimiterDialog::DEFAULT_STYLE);
    dialog->setVolume(volume.get(), true);
    const int result = dialog->ShowModal();
    const CVolumeLimiterDialog::tLimits limits = dialog->getLimits();
    // Gone at once: its destructor gives the mouse back to the trackball.
    delete dialog;
    volume.release();
    // Only a dialog result of 1 applies the six limits to the patient data.
    if (result != 1) return;
    examination.applyVolumeOfInterest(limits[0], limits[1], limits[2], limits[3], limits[4],
                                      limits[5], data::Storage::PatientData);
}

wxString patientName()
{
    data::CObjectPtr<data::CDensityData> data(
        data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
    return wxString::FromUTF8(data->getPatientName().c_str());
}

//! The frame title for the workspace file open now: its patient, when known, and path.
wxString workspaceTitle(const wxString& path)
{
    const wxString patient = patientName();
    // Without a patient name the title holds only the path, as "title (path)"; otherwise it is
    // "title (patient, path)".
    return patient.empty() ? frameTitle(path) : frameTitle(patient, path);
}

}  // namespace

void loadPatientDicomData(wxWindow* parent, data::CExamination& examination, wxString& patient,
                          wxString& directory)
{
    // The chosen folder is stored even when the import then fails: the next import
    // starts there.
    directory = gui::chooseDirectory(
        _("Please, choose a directory containing patient DICOM dataset to load..."),
        app::startFolder(app::EFileKind::DICOM), parent);
    // An empty directory means the chooser was cancelled; the exception is thrown without any box.
    if (directory.empty()) throw CTaskFailure("canceled");
    app::rememberFolder(app::EFileKind::DICOM, directory);

    tvk::base::CSharedPtr<data::CSeries> series(scanFolder(directory));
    // A null scan result and a scan that found zero series are both reported as no datasets.
    if (!series || series->getNumOfSeries() == 0)
        fail(parent, _("No valid DICOM datasets have been found in a given directory!"),
             "No valid DICOM datasets found");

    const int chosen = chooseSeries(parent, series.get());
    // Cancelling the series choice also throws without a box.
    if (chosen < 0) throw CTaskFailure("Series selection canceled");
    tvk::base::CSharedPtr<data::CSerieInfo> serie(series->getSerie(chosen));
    if (!serie) fail(parent, _("Failed to load the DICOM dataset!"), "Unable to load dicom data");
    // Runs before the progress dialog opens, so an oversized series is refused without loading any
    // of it.
    refuseTooLarge(parent, *serie);

    {
        CProgressHolder progress(_("Loading input DICOM dataset, please wait..."));
        progress->Show();
        // The data model builds the whole volume before it touches the patient data,
        // so a failure or a Cancel here keeps what was open.
        CCancelWatch watch(progress.get());
        bool loaded = examination.loadDicomSeries(*serie, watch.func(), data::Storage::PatientData);
        // Closed before the outcome is judged, so the boxes below appear with no progress dialog
        // open.
        progress.close();
        // A false result with a recorded Cancel is told as information; a false result without one
        // is an error.
        if (!loaded && watch.cancelled())
            tellCancelled(parent,
                          _("Loading the DICOM dataset was cancelled; the open planning was not "
                            "changed."),
                          "loading dicom data cancelled");
        if (!loaded)
            fail(parent, _("Failed to load the DICOM dataset!"), "Unable to load dicom data");
    }
    // The import description, the volume-of-interest step and the patient name follow only a
    // successful load.
    recordSeries(*serie);
    chooseVolumeOfInterest(parent, examination);
    patient = patientName();
}

void loadPatientVlmData(wxWindow* parent, data::CExamination& examination, wxString& path)
{
    path = gui::chooseFile(_("Choose an input patient volumetric data to load"),
                           app::startFolder(app::EFileKind::VOLUME),
                           _("Volume Data (*.vlm) |*.vlm|All Files (*.*) |*.*"), false, parent);
    if (path.empty()) throw CTaskFailure("No vlm file selected");
    // A file that then cannot be read still lies among the user's files.
    app::rememberFileFolder(app::EFileKind::VOLUME, path);

    bool loaded = false;
    bool cancelled = false;
    {
        CProgressHolder progress(_("Loading input patient volumetric data, please wait..."));
        CCancelWatch watch(progress.get());
        try
        {
            loaded =
                examination.loadVolume(widePath(path), watch.func(), data::Storage::PatientData);
        }
        catch (const std::bad_alloc&)
        {
            // Allocation failures pass through unchanged instead of being told as an unreadable
            // file.
            throw;
        }
        catch (const std::exception& e)
        {
            tvk::base::logNote(
                std::string("Caught exception while loading input volumetric data (") + e.what() +
                ")");
            loaded = false;
        }
        // Read inside the block, while the watch still exists.
        cancelled = watch.cancelled();
    }
    // A volume read whole before the Cancel was heard stays: it is all there.
    if (!loaded && cancelled)
        tellCancelled(parent,
                      _("Loading the volumetric data was cancelled; the open planning was not "
                        "changed."),
                      "loading volumetric data cancelled");
    if (!loaded)
        fail(parent, _("Failed to read input volumetric data!"),
             "failed to read input volumetric data!");
}

void saveVlmData(wxWindow* parent, data::CExamination& examination)
{
    const wxString path =
        gui::chooseFile(_("Choose an output file..."), app::startFolder(app::EFileKind::VOLUME),
                        _("Volume Data (*.vlm) |*.vlm|All Files (*.*) |*.*"), true, parent);
    if (path.empty()) throw CTaskFailure("no vlm file to save selected");

    bool saved = false;
    bool cancelled = false;
    std::string reason;
    {
        CProgressHolder progress(_("Saving volumetric data, please wait..."));
        CCancelWatch watch(progress.get());
        try
        {
            // The examination writes beside the target and renames only a complete file.
            saved = examination.saveVolume(widePath(path), watch.func(),
                                           examination.getActiveDataSet(), &reason);
        }
        catch (const std::exception& e)
        {
            tvk::base::logNote(std::string("Caught exception while saving volumetric data (") +
                               e.what() + ")");
            reason = e.what();
            saved = false;
        }
        cancelled = watch.cancelled();
        // A Cancel overrides a reported success, so a save that finished after the Cancel is still
        // told as cancelled.
        if (cancelled) saved = false;
    }
    if (cancelled)
        tellCancelled(parent,
                      _("Saving the volumetric data was cancelled; the file was not changed."),
                      "saving volumetric data cancelled");
    if (!saved)
        fail(parent, gui::withReason(_("Failed to save volumetric data!"), reason),
             "failed to save volumetric data");
    // Only a folder the file went into is worth starting in again.
    app::rememberFileFolder(app::EFileKind::VOLUME, path);
}

bool saveWorkspace(wxWindow* parent, wxString* title)
{
    const wxString path = gui::chooseFile(
        _("Please, specify an output file..."), app::startFolder(app::EFileKind::WORKSPACE),
        _("Project File (*.edp) |*.edp|All Files (*.*) |*.*"), true, parent);
    if (path.empty()) return false;

    bool saved = false;
    bool cancelled = false;
    std::string reason;
    {
        CProgressHolder progress(_("Saving workspace..."));
        CCancelWatch watch(progress.get());
        try
        {
            data::CSerializationManager::tIds ids;
            {
                // This object named saved hides the bool only inside these braces; the assignment
                // after them sets the bool.
                data::CObjectPtr<data::CSavedEntries> saved(
                    data::CDataStorage::getInstance()->getEntry(data::Storage::SavedEntries));
                ids = saved->getIds();
            }
            // The ids are copied out in their own block, so the saved-entries pointer is gone
            // before the workspace is written.
            saved = data::saveWorkspace(utf8Path(path), ids, watch.func(), nullptr, &reason);
        }
        catch (const std::exception& e)
        {
            tvk::base::logNote(std::string("Caught exception while saving workspace: ") + e.what());
            reason = e.what();
            saved = false;
        }
        cancelled = watch.cancelled();
    }
    // Cancel and failure share one path and both answer false; the box is information for a Cancel
    // and an error with the reason otherwise.
    if (!saved)
    {
        tvk::base::logNote(cancelled ? "Saving the workspace was cancelled"
                                     : "Caught exception while saving workspace.");
        gui::messageBox(
            cancelled ? _("Saving the workspace was cancelled; the file was not changed.")
                      : gui::withReason(
                            _("Failed to save the workspace! The file was not changed."), reason),
            cancelled ? _("Information") : _("Error"), cancelled ? INFORMATION_BOX : ERROR_BOX,
            parent);
        return false;
    }
    app::rememberFileFolder(app::EFileKind::WORKSPACE, path);
    // The title is set only after a successful save, and only when title is not null.
    if (title) *title = workspaceTitle(path);
    return true;
}

bool loadWorkspace(wxWindow* parent, wxString* title)
{
    const wxString path = gui::chooseFile(
        _("Please, specify an input file..."), app::startFolder(app::EFileKind::WORKSPACE),
        _("Project File (*.edp) |*.edp|All Files (*.*) |*.*"), false, parent);
    if (path.empty()) return false;
    // The folder is remembered before reading, so a file that then fails still sets the next start
    // folder.
    app::rememberFileFolder(app::EFileKind::WORKSPACE, path);

    data::CDataStorage* storage = data::CDataStorage::getInstance();
    bool loaded = false;
    bool cancelled = false;
    // Starts as true, which is the value the messages use when loadWorkspace does not set it.
    bool changed = true;
    std::string reason;
    {
        CProgressHolder progress(_("Loading workspace..."));
        CCancelWatch watch(progress.get());
        try
        {
            loaded = data::loadWorkspace(utf8Path(path), watch.func(), storage, &reason, &changed);
        }
        catch (const std::exception& e)
        {
            // Where the load stopped is unknown: only an empty planning is sure to be whole.
            reason = e.what();
            storage->resetAll();
            changed = true;
            loaded = false;
        }
        cancelled = watch.cancelled();
        // A load that finished while a Cancel was recorded is emptied as well, and it is then told
        // as cancelled.
        if (loaded && cancelled)
        {
            // Half a planning would pass for the whole: leave none.
            storage->resetAll();
            loaded = false;
        }
    }
    // The wizard state is worked out again on every path, because a reset or a partial load may
    // have changed the patient data.
    updateWizardState();
    if (title)
    {
        bool hasData = false;
        {
            data::CObjectPtr<data::CDensityData> data(storage->getEntry(data::Storage::PatientData));
            hasData = data->hasData();
        }
        // After a failure the title changes only when no patient data is left, and it then becomes
        // the plain product title; otherwise the caller's title stays.
        if (loaded)
            *title = workspaceTitle(path);
        else if (!hasData)
            *title = app::productTitle();
    }
    if (!loaded)
    {
        tvk::base::logNote(cancelled ? "Loading the workspace was cancelled"
                                     : "Caught exception while loading workspace.");
        // Three messages: a failure, a Cancel after which the planning is empty, and a Cancel that
        // left the planning as it was; the reason is added only to a failure.
        wxString text = !cancelled ? _("Failed to load the workspace!")
                        : changed  ? _("Loading the workspace was cancelled; the planning is "
                                        "empty.")
                                   : _("Loading the workspace was cancelled; the open planning "
                                        "was not changed.");
        if (!cancelled && !reason.empty()) text += "\n" + wxString::FromUTF8(reason.c_str());
        gui::messageBox(text, cancelled ? _("Information") : _("Error"),
                        cancelled ? INFORMATION_BOX : ERROR_BOX, parent);
    }
    // The answer is true whenever a file was chosen, whether or not it loaded, because the box has
    // already told the outcome.
    return true;
}

void updateWizardState()
{
    bool hasData = false;
    {
        data::CObjectPtr<data::CDensityData> data(
            data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
        hasData = data->hasData();
    }
    // The state is written through a reference into the shared wizard-state instance.
    int& state = app::CWizardState::getInstance()->state;
    if (!hasData)
    {
        state = 0;
        return;
    }
    // No data gives 0, data with no implants gives 1, some implants not flagged gives 2, and all
    // flagged gives 3; e.g. 4 implants with 3 flagged gives 2.
    const int implants = GetImplantCountSignal::getInstance()->invoke();
    if (implants == 0)
        state = 1;
    else
        state = GetFlaggedImplantCountSignal::getInstance()->invoke() < implants ? 2 : 3;
}

wxString frameTitle(const wxString& first, const wxString& second)
{
    wxString title = app::productTitle() + " (" + first;
    // An empty second part leaves only the first inside the brackets.
    if (!second.empty()) title += ", " + second;
    return title + ")";
}

}  // namespace tasks
