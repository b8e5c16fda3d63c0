#include "graph/scene/BoundingBoxVisitor.h"

#include <osg/Billboard>
#include <osg/Drawable>
#include <osg/Geode>
#include <osg/MatrixTransform>

namespace osg
{
CBoundingBoxVisitor::CBoundingBoxVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void CBoundingBoxVisitor::reset()
{
    m_box.init();
    m_matrix.makeIdentity();
}

void CBoundingBoxVisitor::apply(osg::MatrixTransform& transform)
{
    // A child's matrix acts before its parents': the running matrix takes it in front.
    const osg::Matrixd saved = m_matrix;
    m_matrix = transform.getMatrix() * m_matrix;
    traverse(transform);
    m_matrix = saved;
}

void CBoundingBoxVisitor::apply(osg::Billboard& billboard)
{
    // Billboards turn with the view; their drawables have no fixed box.
    traverse(billboard);
}

void CBoundingBoxVisitor::apply(osg::Geode& geode)
{
    osg::BoundingBox local;
    for (unsigned int i = 0; i < geode.getNumDrawables(); ++i)
        if (const osg::Drawable* d = geode.getDrawable(i)) local.expandBy(d->getBoundingBox());
    // An empty geode adds nothing: its empty box has no corners to transform.
    if (local.valid())
        for (unsigned int c = 0; c < 8; ++c) m_box.expandBy(local.corner(c) * m_matrix);
    traverse(geode);
}

}  // namespace osg
