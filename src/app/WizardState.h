#pragma once

#include "base/Singleton.h"

namespace app
{
//! The planning stage by which the main frame enables its file and planning commands:
//! 0 no patient data, 1 data loaded, 2 implants placed, 3 planning verified. The
//! import, volume-load, workspace and verification commands set it.
class CWizardState : public tvk::base::CSingleton<CWizardState, 1024>
{
public:
    //! The stage; a stage of 1 becomes 2 once an implant slot is in use.
    int getState();

    int state = 0;

private:
    friend class tvk::base::CSingleton<CWizardState, 1024>;
    CWizardState() = default;
};

}  // namespace app
