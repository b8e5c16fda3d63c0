#include "graph/scene/AppMode.h"

namespace scene
{
void CAppMode::setMode(int mode)
{
    if (mode == current) return;
    // Only basic modes are remembered, so a chain of one-shot commands still
    // returns to the last basic mode.
    if (!isOneShot(current)) previous = current;
    current = mode;
    modeChangedSignal.invoke(mode);
}

bool CAppMode::restorePreviousMode()
{
    if (previous == current) return false;
    current = previous;
    modeChangedSignal.invoke(current);
    return true;
}

void CAppMode::resetMode()
{
    current = MODE_TRACKBALL;
    previous = MODE_TRACKBALL;
    modeChangedSignal.invoke(MODE_TRACKBALL);
}

void CAppMode::replaceMode(int mode)
{
    if (mode == current) return;
    current = mode;
    modeChangedSignal.invoke(mode);
}

}  // namespace scene
