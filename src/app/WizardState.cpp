/*
 * Reports the planning stage; stage 1 is raised to 2 for good once any implant is counted.
 */
#include "app/WizardState.h"

#include "data/document/GlobalSignals.h"

namespace app
{
int CWizardState::getState()
{
    if (state == 1 && GetImplantCountSignal::getInstance()->invoke() > 0) state = 2;
    return state;
}

}  // namespace app
