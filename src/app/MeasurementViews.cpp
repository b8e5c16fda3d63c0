/*
 * Builds one measurement event handler per view and attaches it to that view's canvas. The frame
 * can then clear them all, ask whether any measurement exists, or fetch one by view index. The
 * four scene views always get a handler. The normal-slice view gets one only when both its scene
 * and canvas are given, so its slot may stay empty, and every loop skips empty slots.
 */
#include "app/MeasurementViews.h"

#include "graph/measure/MeasurementHandlers.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/scene/Scenes.h"

namespace app
{
CMeasurementViews::CMeasurementViews(scene::CSceneOSG* const (&scenes)[4],
                                     OSGwxCanvas* const (&canvases)[4],
                                     scene::CSceneBase* normalScene, OSGwxCanvas* normalCanvas,
                                     osg::Node* normal3DSlice)
{
    m_handlers[0] = new scene::CMeasurements3DEH(canvases[0], scenes[0]);
    m_handlers[0]->addDesiredNode(normal3DSlice);
    m_handlers[1] = new scene::CMeasurementsXYEH(canvases[1], scenes[1]);
    m_handlers[2] = new scene::CMeasurementsXZEH(canvases[2], scenes[2]);
    m_handlers[3] = new scene::CMeasurementsYZEH(canvases[3], scenes[3]);
    for (int i = 0; i < 4; ++i) canvases[i]->addEventHandler(m_handlers[i].get());
    if (normalScene && normalCanvas)
    {
        m_handlers[4] =
            new scene::CNormalPlaneMeasurementsEH(normalCanvas, normalScene, true, true);
        normalCanvas->addEventHandler(m_handlers[4].get());
    }
}

CMeasurementViews::~CMeasurementViews() = default;

void CMeasurementViews::clear()
{
    for (const auto& handler : m_handlers)
        if (handler) handler->clearMeasurements();
}

bool CMeasurementViews::any() const
{
    for (const auto& handler : m_handlers)
        if (handler && handler->measurementCount() > 0) return true;
    return false;
}

scene::CMeasurementsEH* CMeasurementViews::handler(int view) const
{
    // An index outside 0 to VIEWS-1, such as -1, gives null. So does the normal-slice slot when no
    // handler was made for it.
    return view >= 0 && view < VIEWS ? m_handlers[view].get() : nullptr;
}
}  // namespace app
