#include "graph/vr/CanvasLink.h"

#include "graph/scene/ViewHost.h"

namespace QsVR
{
void CCanvasLink::refresh() const
{
    if (m_host) m_host->requestRedraw();
}

void CCanvasLink::home() const
{
    if (m_host) m_host->homeView();
}

}  // namespace QsVR
