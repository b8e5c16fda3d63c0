/*
 * Climbs parents from a starting node until a parentless node closes the root-to-node path, then
 * forms that path's four transforms with cameras skipped; the eye matrices use the view of the
 * camera visited last before the root.
 */
#include "graph/scene/NodePathVisitor.h"

#include <osg/Transform>

namespace scene
{
CGetNodePathVisitor::CGetNodePathVisitor() : osg::NodeVisitor(TRAVERSE_PARENTS) {}

void CGetNodePathVisitor::computeMatrices()
{
    // The node path runs from the root down to the starting node.
    const osg::NodePath& path = getNodePath();
    m_localToWorld = osg::computeLocalToWorld(path, true);
    m_worldToLocal = osg::computeWorldToLocal(path, true);
    m_eyeToLocal = osg::computeEyeToLocal(m_view, path, true);
    m_localToEye = osg::computeLocalToEye(m_view, path, true);
    m_done = true;
}

void CGetNodePathVisitor::apply(osg::Node& node)
{
    if (m_done) return;
    if (node.getNumParents() == 0) computeMatrices();
    traverse(node);
}

void CGetNodePathVisitor::apply(osg::Camera& camera)
{
    if (m_done) return;
    m_view = camera.getViewMatrix();
    if (camera.getNumParents() == 0)
    {
        // A root camera's view counts as identity, so eye coordinates equal world coordinates.
        m_view.makeIdentity();
        computeMatrices();
    }
    traverse(camera);
}

}  // namespace scene
