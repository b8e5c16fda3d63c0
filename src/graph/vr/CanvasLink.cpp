/*
 * Forwards redraw and home requests to the view in the atomic pointer, doing nothing when none is
 * set.
 */
#include "graph/vr/CanvasLink.h"

#include "graph/scene/ViewHost.h"

namespace QsVR
{
void CCanvasLink::refresh() const
{
    if (scene::CViewHost* host = m_host.load()) host->requestRedraw();
}

void CCanvasLink::home() const
{
    if (scene::CViewHost* host = m_host.load()) host->homeView();
}

}  // namespace QsVR
