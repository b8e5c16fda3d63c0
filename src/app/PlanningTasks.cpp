/*
 * Runs two planning actions on the shared data storage. filterPatientData copies the active
 * density volume, filters from the copy into the live volume under a progress dialog, and writes
 * the copy back when the run throws or does not finish; only a finished run invalidates the entry.
 * verifyPlanning first marks every implant that holds data as verified, then runs the implant
 * validator with limits from the settings, flags both implants of each finding and reports the
 * outcome in a message box.
 */
#include "app/PlanningTasks.h"

#include "app/Settings.h"

#include "data/volume/DensityData.h"
#include "data/document/Examination.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantValidator.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/Prompts.h"
#include "image/VolumeAnisotropicFilter.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

namespace tasks
{
namespace
{
// Change flag of a density entry whose values changed but whose geometry did not: the
// scenes are not fitted again and the implants, models and undo history stay.
constexpr int FLAG_VALUES_ONLY = 4;
}  // namespace

void filterPatientData(data::CExamination& examination)
{
    // Both filter parameters are static locals, read from the settings on the first call only, so
    // later changes to the settings do not reach later runs.
    static const double kappa = app::CSettings::getInstance()->filterKappa;
    static const int iterations = app::CSettings::getInstance()->filterIterations;

    data::CDataStorage& storage = *data::CDataStorage::getInstance();
    bool finished = false;
    {
        CProgressHolder progress(_("Filtering volumetric data, please wait..."), 100);
        data::CObjectPtr<data::CDensityData> volume(
            storage.getEntry(examination.getActiveDataSet()));
        tvk::img::CDensityVolume& target = *volume;
        // The untouched copy is both the filter's input and the backup that the failure paths
        // write back into target.
        const tvk::img::CDensityVolume source(target);

        tvk::img::CVolumeAnisotropicFilter<tvk::img::CDensityVolume> filter(kappa, iterations);
        filter.setProgressFunc(progress->getProgressFunc());
        try
        {
            finished = filter(source, target);
        }
        catch (...)
        {
            target = source;
            throw;
        }
        // A cancelled or refused run leaves no half-filtered data behind.
        if (!finished) target = source;
        progress.close();
        // Only a finished run invalidates, and with FLAG_VALUES_ONLY; a restored volume holds its
        // old values, so the storage is not told.
        if (finished) storage.invalidate(volume.getEntry(), FLAG_VALUES_ONLY);
    }
}

bool verifyPlanning(wxWindow* parent)
{
    data::CDataStorage& storage = *data::CDataStorage::getInstance();
    for (int slot = 0; slot < data::Storage::IMPLANT_SLOTS; ++slot)
    {
        data::CObjectPtr<data::CImplant> implant(storage.getEntry(data::Storage::Implant + slot));
        if (!implant->hasData()) continue;
        implant->setStatus(data::CImplant::VERIFIED);
        storage.invalidate(implant.getEntry(), 0);
    }

    const app::CSettings& settings = *app::CSettings::getInstance();
    tvk::base::CSharedPtr<data::CImplantValidator> validator(new data::CImplantValidator);
    validator->setMaxAngle(settings.verifyMaxAngle);
    validator->setMinDistance(settings.verifyMinDistance);
    validator->setNeighbourDistance(settings.verifyNeighbourDistance);

    data::CImplantValidator::tFindings findings;
    // A false answer from verify is taken as a pass: the implants keep the verified status set
    // above.
    if (!validator->verify(findings, &storage))
    {
        gui::messageBox(_("The verification step has finished successfully without any error."),
                        _("Information"), wxOK | wxICON_INFORMATION, parent);
        return true;
    }

    bool tooClose = false;
    // Each finding names two implant slots and both get flagged, so a slot in two findings is
    // flagged twice. For findings (0, 2, too close) and (2, 3, another kind), slots 0, 2 and 3 end
    // up flagged and the too-close text is chosen.
    for (const data::CImplantValidator::SFinding& finding : findings)
    {
        for (int slot : {finding.first, finding.second})
        {
            data::CObjectPtr<data::CImplant> implant(
                storage.getEntry(data::Storage::Implant + slot));
            implant->setStatus(data::CImplant::FLAGGED);
            storage.invalidate(implant.getEntry(), 0);
        }
        if (finding.kind == data::CImplantValidator::TOO_CLOSE) tooClose = true;
    }
    // A true answer with no findings returns false without any message.
    if (findings.empty()) return false;

    wxString text = _("The verification step has failed!");
    if (tooClose)
        text += _("\nThere are at least two implants too close to each other...");
    else
        text += _(
            "\nThere are at least two poorly aligned (out of parallel) neighbouring implants ...");
    gui::messageBox(text, _("Error"), wxOK | wxICON_ERROR, parent);
    return false;
}

}  // namespace tasks
