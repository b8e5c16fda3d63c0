#pragma once

#include <wx/string.h>

#include <cstdint>

class wxWindow;

namespace app
{
//! Window ids of the segmentation panel's low (T1) and high (T2) threshold sliders,
//! which the bone-model command reads.
enum
{
    ID_T1_SLIDER = 10783,
    ID_T2_SLIDER = 10784,
};
//! The slider values the panel starts with, used while no slider is there.
constexpr int DEFAULT_T1 = 500;
constexpr int DEFAULT_T2 = 2000;

//! The two thresholds as the slider windows under panel hold them (the defaults for a
//! missing slider).
void readThresholds(const wxWindow* panel, int& low, int& high);

//! Whose data is open, as one line of plain text: the patient's name and id and the
//! series date of the patient data, each "not known" when the data does not say.
wxString patientLine();

//! The HTML page of the implant listing: the patient line, then a summary table with one
//! row per used slot whose type the catalogue knows.
wxString implantListingHtml();

//! Builds the bone model (entry 801) from the patient data between the two thresholds
//! under a progress dialog; false, with the model as it was, when a step failed or the
//! user cancelled.
bool createSurfaceModel(int low, int high);

}  // namespace app
