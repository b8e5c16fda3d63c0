// The main frame's commands that act on the data: the bone model and its STL files, the
// visibility switches of the 3D scene, undo and redo, the implant listing, the data
// properties, the filtering and the planning verification.
#include "app/Commands.h"

#include "app/MainFrame.h"
#include "app/PlanningTasks.h"
#include "app/ProductInfo.h"
#include "app/StartFolders.h"
#include "app/WizardState.h"

#include "base/Log.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/document/SmallObjects.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantDB.h"
#include "data/models/Model.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/VolumeRendererWindow.h"
#include "gui/dialogs/HtmlDialog.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/TaskFailure.h"
#include "mesh/MCDecimation.h"
#include "mesh/MCDisposal.h"
#include "mesh/MCMarchingCubes.h"
#include "mesh/MCSmallAreasReduction.h"
#include "mesh/MCSmoothing.h"
#include "mesh/MCTriS.h"
#include "module/Channel.h"
#include "module/SafeFile.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>

#include <memory>

namespace
{
using data::storage;

// Fixed settings of the bone model pipeline in createSurfaceModel. The small-area limit goes to
// removeSmall, the three smoothing values go to smooth in this order, and the percentage sets the
// decimation target.
constexpr int SMALL_AREA_LIMIT = 500;
constexpr int SMOOTHING_ITERATIONS = 10;
constexpr double SMOOTHING_LAMBDA = 0.6073;
constexpr double SMOOTHING_PASS_BAND = 0.1;
// The target is count * 20 / 100 in integer arithmetic, so a count of 123457 gives 2469140 / 100 =
// 24691, with the remainder dropped.
constexpr int DECIMATION_PERCENT = 20;

// Gives model 801 the mesh (the model owns it from now on) and shows it.
void installModel(std::unique_ptr<mshk::MCTriS> mesh)
{
    // Both edits are made before invalidate, so the entry is marked changed once, with the new
    // mesh and visibility already in place.
    data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
    model->setMesh(mesh.release(), true);
    model->setVisible(true);
    storage().invalidate(model.getEntry(), 0);
}

// Converts a UTF-8 catalogue text for a listing cell; an empty string gives an empty cell.
wxString cell(const std::string& utf8) { return wxString::FromUTF8(utf8); }
}  // namespace

namespace app
{
// Starts from DEFAULT_T1 and DEFAULT_T2 and overrides each bound on its own. A null panel keeps
// both defaults. A panel whose T1 slider is found but whose T2 child is missing or is not a
// wxSlider yields the slider's low value with the default high value.
void readThresholds(const wxWindow* panel, int& low, int& high)
{
    low = DEFAULT_T1;
    high = DEFAULT_T2;
    if (!panel) return;
    if (auto* t1 = dynamic_cast<wxSlider*>(panel->FindWindow(ID_T1_SLIDER))) low = t1->GetValue();
    if (auto* t2 = dynamic_cast<wxSlider*>(panel->FindWindow(ID_T2_SLIDER))) high = t2->GetValue();
}

// Runs five stages on one mesh: marching cubes, flat-area reduction, small-area removal, smoothing
// and decimation. When a stage returns false the function returns false at once, so the stored
// model stays as it was and the partial mesh goes to the MCDisposeLater deleter. Only after every
// stage succeeds is the progress dialog closed and the mesh installed.
bool createSurfaceModel(int low, int high)
{
    CProgressHolder progress(_("Creating bone model, please wait..."), 100);
    // After a cancel the dialog closes at once; the mesh is freed on a thread of its own.
    std::unique_ptr<mshk::MCTriS, mshk::MCDisposeLater> mesh(new mshk::MCTriS);
    {
        auto cubes = std::make_unique<mshk::MCMarchingCubes>();
        cubes->setProgressFunc(progress->getProgressFunc());
        {
            // The density data is held only for generate; its scope closes before flat-area
            // reduction, which works on the mesh alone.
            data::CObjectPtr<data::CDensityData> volume(
                storage().getEntry(data::Storage::PatientData));
            cubes->setVolumeGeometry(volume->getXSize(), volume->getYSize(), volume->getZSize(),
                                     float(volume->getDX()), float(volume->getDY()),
                                     float(volume->getDZ()));
            if (!cubes->generate(*mesh, mshk::packThresholds(low, high), *volume)) return false;
        }
        progress->restart(_("Reducing flat areas, please wait..."));
        // The surface's run gave its callback back.
        cubes->setProgressFunc(progress->getProgressFunc());
        if (!cubes->reduceFlatAreas(*mesh)) return false;
    }

    // Each later stage restarts the progress bar first and only then asks for its callback, so the
    // stage reports into the restarted bar.
    progress->restart(_("Reducing small areas, please wait..."));
    {
        mshk::MCSmallAreasReduction reduction;
        reduction.setProgressFunc(progress->getProgressFunc());
        if (!reduction.removeSmall(*mesh, SMALL_AREA_LIMIT)) return false;
    }

    progress->restart(_("Smoothing model, please wait..."));
    {
        mshk::MCSmoothing smoothing;
        smoothing.setProgressFunc(progress->getProgressFunc());
        if (!smoothing.smooth(*mesh, SMOOTHING_ITERATIONS, SMOOTHING_LAMBDA, SMOOTHING_PASS_BAND))
            return false;
    }

    progress->restart(_("Decimating model, please wait..."));
    {
        mshk::MCDecimation decimation;
        decimation.setProgressFunc(progress->getProgressFunc());
        if (!decimation.decimate(*mesh, mesh->getCount() * DECIMATION_PERCENT / 100)) return false;
    }

    progress.close();
    // The disposing deleter is not carried over. The mesh is released into a plain unique_ptr,
    // which installModel then hands to the model.
    installModel(std::unique_ptr<mshk::MCTriS>(mesh.release()));
    return true;
}

wxString patientLine()
{
    // An empty field reads "not known", so a dataset without a patient name gives "Patient: not
    // known, ID: ..." instead of a blank.
    const auto known = [](const std::string& utf8)
    { return utf8.empty() ? wxString(_("not known")) : wxString::FromUTF8(utf8); };
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
    return wxString::Format(_("Patient: %s, ID: %s, images created: %s"),
                            known(volume->getPatientName()), known(volume->getPatientId()),
                            known(volume->getCreationDate()));
}

wxString implantListingHtml()
{
    wxString html = "<html><head>";
    html += _("<title>Planned implants</title>");
    html += "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">";
    html += "</head><body>";
    // A printed plan must not be taken for another patient's.
    html += "<p><b>" + gui::escapeHtml(patientLine()) + "</b></p>";
    html += _("<h3>Summary</h3>");
    html += "<table border=\"1\">";
    // The header is one translatable string with six columns, and each row below writes exactly
    // six cells, so a translation must keep the column count.
    html +=
        _("<tr><th>Label</th><th>Vendor</th><th>System</th><th>Category</th>"
          "<th>Diameter</th><th>Length</th></tr>");

    data::CObjectPtr<data::CImplantDB> catalogue(storage().getEntry(data::Storage::ImplantDB));
    // Slots are scanned from 1 to IMPLANT_SLOTS inclusive. A slot without data, or whose type is
    // not in the catalogue, is skipped. The Label column shows the slot number, so gaps in the
    // labels mean skipped slots.
    for (int n = 1; n <= data::Storage::IMPLANT_SLOTS; ++n)
    {
        data::CObjectPtr<data::CImplant> implant(
            storage().getEntry(data::Storage::AllImplants + n));
        if (!implant->hasData()) continue;
        const data::SImplantEntry* record = catalogue->findType(implant->getType().typeId);
        if (!record) continue;
        // The built-in default type belongs to no family: its texts are empty.
        const data::SImplantFamily empty;
        const data::SImplantFamily& family = record->family ? *record->family : empty;
        html += wxString::Format("<tr><td>%d", n);
        html += "</td><td>" + cell(family.producer);
        html += "</td><td>" + cell(family.system);
        html += "</td><td>" + cell(family.category);
        // The catalogue stores a radius, so the diameter is twice that value; a radius of 2.05
        // prints as 4.1.
        html += "</td><td>" + wxString::Format("%.1f", 2.0 * record->descriptor.radius);
        // The length is converted to double to match the %.1f format.
        html += "</td><td>" + wxString::Format("%.1f", double(record->descriptor.length));
        html += "</td></tr>";
    }
    html += "</table></body></html>";
    return html;
}

}  // namespace app

// ---------------------------------------------------------------------------
// Surface model

void CMainFrame::OnCreateSurfaceModel(wxCommandEvent& /*event*/)
{
    // The zero starting values are overwritten by readThresholds, which assigns both bounds on
    // every call.
    int low = 0, high = 0;
    app::readThresholds(m_segmentationPanel, low, high);
    // The 3D canvas is redrawn only when a model was installed and the canvas exists.
    if (app::createSurfaceModel(low, high) && m_canvas3D) m_canvas3D->Refresh(false);
}

void CMainFrame::OnSaveStlModel(wxCommandEvent& /*event*/)
{
    {
        // Checked in a scope of its own, so the model entry is released before the file dialog
        // opens. A missing mesh, or one whose count is below 1, returns without asking for a file.
        data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
        if (!model->getMesh() || model->getMesh()->getCount() < 1) return;
    }
    const wxString path = gui::chooseFile(
        _("Please, specify an output file..."), app::startFolder(app::EFileKind::MODEL),
        wxEmptyString, "stl", _("STL model (*.stl) |*.stl|All Files (*.*) |*.*"), true, nullptr);
    if (path.empty()) return;

    bool written = false;
    std::string reason;
    {
        // A failed write leaves a file that was there as it was.
        tvk::mod::CSafeFileWriter writer(path.utf8_string());
        if (writer.getChannel())
        {
            data::CObjectPtr<data::CModel> model(storage().getEntry(data::Storage::Model1));
            written = model->getMesh() && model->getMesh()->writeBinarySTL(*writer.getChannel());
        }
        // Because of the && short-circuit, commit runs only when the mesh was written. Any
        // failure, a missing channel included, takes its reason text from the writer.
        written = written && writer.commit();
        if (!written) reason = writer.getError();
    }
    if (!written)
    {
        gui::messageBox(gui::withReason(_("Failed to save model!"), reason), _("Error"),
                        wxOK | wxICON_ERROR, this);
        return;
    }
    // The folder is remembered only after a successful save. Loading, by contrast, remembers it as
    // soon as a path is chosen.
    app::rememberFileFolder(app::EFileKind::MODEL, path);
}

void CMainFrame::OnLoadStlModel(wxCommandEvent& /*event*/)
{
    const wxString path = gui::chooseFile(
        _("Please, choose an input file..."), app::startFolder(app::EFileKind::MODEL),
        wxEmptyString, "stl", _("STL data (*.stl) |*.stl|All Files (*.*) |*.*"), false, nullptr);
    if (path.empty()) return;
    app::rememberFileFolder(app::EFileKind::MODEL, path);

    auto mesh = std::make_unique<mshk::MCTriS>();
    bool read = false;
    {
        // The channel lives in a scope of its own, so the file is closed before the mesh is
        // installed. On a failed read the unique_ptr frees the partial mesh and the present model
        // stays.
        tvk::mod::CFileChannelU channel(1, path.ToStdWstring());
        read = channel.isConnected() && mesh->readSTL(channel);
    }
    if (!read)
    {
        gui::messageBox(_("Failed to load model!"), _("Error"), wxOK | wxICON_ERROR, this);
        return;
    }
    installModel(std::move(mesh));
    if (m_canvas3D) m_canvas3D->Refresh(false);
}

void CMainFrame::OnShowSurfaceModel(wxCommandEvent& event)
{
    // The model and slice switches redraw the 3D canvas themselves. The implant, label and
    // dental-curve switches below only send their signal.
    ShowModelSignal::getInstance()->invoke(data::Storage::Model1, event.IsChecked());
    if (m_canvas3D) m_canvas3D->Refresh(false);
}

// ---------------------------------------------------------------------------
// Visibility of the 3D scene's parts

void CMainFrame::OnShowAxialSlice(wxCommandEvent& event)
{
    ShowSliceXYSignal::getInstance()->invoke(event.IsChecked());
    if (m_canvas3D) m_canvas3D->Refresh(false);
}

void CMainFrame::OnShowCoronalSlice(wxCommandEvent& event)
{
    ShowSliceXZSignal::getInstance()->invoke(event.IsChecked());
    if (m_canvas3D) m_canvas3D->Refresh(false);
}

void CMainFrame::OnShowSagittalSlice(wxCommandEvent& event)
{
    ShowSliceYZSignal::getInstance()->invoke(event.IsChecked());
    if (m_canvas3D) m_canvas3D->Refresh(false);
}

void CMainFrame::OnShowNormalSlice3D(wxCommandEvent& event)
{
    ShowNormalSliceSignal::getInstance()->invoke(event.IsChecked());
    if (m_canvas3D) m_canvas3D->Refresh(false);
}

void CMainFrame::OnShowImplants(wxCommandEvent& event)
{
    ShowImplantsSignal::getInstance()->invoke(event.IsChecked());
}

void CMainFrame::OnShowLabels(wxCommandEvent& event)
{
    ShowImplantLabelsSignal::getInstance()->invoke(event.IsChecked());
}

void CMainFrame::OnToolShowDentalCurve(wxCommandEvent& event)
{
    ShowDentalCurveSignal::getInstance()->invoke(event.IsChecked());
}

void CMainFrame::OnShowInfoWidgets(wxCommandEvent& /*event*/)
{
    data::CObjectPtr<data::CSceneWidgetParameters> widgets(
        storage().getEntry(data::Storage::SceneWidgetParameters));
    // Flips the stored flag instead of reading the event's check state, so each call toggles it
    // from its present value.
    widgets->setShowWidgets(!widgets->getShowWidgets());
    storage().invalidate(widgets.getEntry(), 0);
}

// ---------------------------------------------------------------------------
// Undo and redo

void CMainFrame::OnUndo(wxCommandEvent& /*event*/)
{
    data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
    undo->undo(0);
}

void CMainFrame::OnRedo(wxCommandEvent& /*event*/)
{
    data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
    undo->redo();
}

// ---------------------------------------------------------------------------
// Implant listing and data properties

void CMainFrame::OnImplantListing(wxCommandEvent& /*event*/)
{
    const wxString html = app::implantListingHtml();
    // Created on the heap and removed with Destroy after the modal run, which is how wxWidgets
    // dialogs are released.
    auto* dialog = new CHtmlDialog(this, CHtmlDialog::ID_HTML_DIALOG, _("Planned implants..."),
                                   wxDefaultPosition, wxSize(400, 300),
                                   wxCAPTION | wxTAB_TRAVERSAL | wxCLOSE_BOX | wxSYSTEM_MENU |
                                       wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER);
    const app::CProductInfo& product = app::CProductInfo::getInstance();
    // patientLine is also part of the page body, so the patient appears both in the printed header
    // and in the listing itself.
    dialog->setPageHeader(wxString::FromUTF8(product.toString()),
                          wxString::FromUTF8(app::CProductInfo::getMaker()), app::patientLine());
    dialog->setPage(html);
    dialog->enablePrinting(true);
    // A print to a file starts where the last one went, not in the program's folder.
    CHtmlPrinting* printing = dialog->getPrinting();
    printing->setOutputFile(
        wxFileName(app::startFolder(app::EFileKind::PRINT), "implants.pdf").GetFullPath());
    printing->setPrintedToFileHandler([](const wxString& file)
                                      { app::rememberFileFolder(app::EFileKind::PRINT, file); });
    dialog->ShowModal();
    dialog->Destroy();
}

void CMainFrame::OnShowDataProperties(wxCommandEvent& /*event*/)
{
    wxString text;
    {
        // The volume is held only while the text is formatted, and the table is shown after this
        // scope closes. Tabs separate each label from its value, and newlines separate the rows.
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(data::Storage::PatientData));
        text = wxString::Format(
            "Dimensions: \t%d x %d x %d voxels\nResolution: \t%.2f x %.2f x %.2f mm\n"
            "Patient Name: \t%s\nPatient ID: \t%s\nSeries Date: \t%s",
            volume->getXSize(), volume->getYSize(), volume->getZSize(), volume->getDX(),
            volume->getDY(), volume->getDZ(), wxString::FromUTF8(volume->getPatientName()),
            wxString::FromUTF8(volume->getPatientId()),
            wxString::FromUTF8(volume->getCreationDate()));
    }
    gui::informationTable(text, _("Information about the current dataset..."), this);
}

// ---------------------------------------------------------------------------
// Filtering and verification

void CMainFrame::OnAnisotropicFiltering(wxCommandEvent& /*event*/)
{
    // Filtering needs the wizard past its first state; at 0 or below the command does nothing.
    if (app::CWizardState::getInstance()->getState() <= 0) return;
    try
    {
        // A CTaskFailure ends the command with a log note and no message box.
        tasks::filterPatientData(*m_examination);
    }
    catch (const tasks::CTaskFailure& failure)
    {
        tvk::base::logNote(failure.message);
    }
}

void CMainFrame::OnVerifyPlanning(wxCommandEvent& /*event*/)
{
    try
    {
        // The wizard moves to state 3 only when verification returns true. A false result leaves
        // the state unchanged, and so does a CTaskFailure, whose message goes to the log.
        if (tasks::verifyPlanning(this)) app::CWizardState::getInstance()->state = 3;
    }
    catch (const tasks::CTaskFailure& failure)
    {
        tvk::base::logNote(failure.message);
    }
}
