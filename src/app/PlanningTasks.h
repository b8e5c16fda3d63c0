#pragma once

class wxWindow;

namespace data
{
class CExamination;
}

namespace tasks
{
//! Smooths the active data set in place with the anisotropic diffusion filter under a
//! progress dialog. A cancelled or failed run puts the data back as it was; a finished
//! one keeps the geometry and the planning (implants, models, undo history).
void filterPatientData(data::CExamination& examination);

//! Checks the gaps and the parallelism of neighbouring implants, marks each implant
//! with its status and tells the user the result; true when the planning passed.
bool verifyPlanning(wxWindow* parent);

}  // namespace tasks
