/*
 * Pairs a geometry subtree with a composite dragger under one switch. Both start at the same
 * placement, and the callback holds the geometry transform, so each drag moves the geometry
 * directly. Geometry and draggers are added later, each addition measuring the cached boxes again,
 * and both visibility calls set one shared visible flag.
 */
#include "graph/implants/DraggableGeometry.h"

#include "graph/scene/BoundingBoxVisitor.h"

namespace osg
{
CDraggableGeometry::CDraggableGeometry(const osg::Matrixd& placement, int tag, bool shown)
    : m_tag(tag), m_visible(shown)
{
    m_geometryTransform = new osg::MatrixTransform;
    m_geometrySwitch = new osg::Switch;
    m_geometryTransform->addChild(m_geometrySwitch.get());
    addChild(m_geometryTransform.get());

    m_draggerSwitch = new osg::Switch;
    m_composite = new CMyCompositeDragger;
    m_draggerSwitch->addChild(m_composite.get());
    addChild(m_draggerSwitch.get());

    // Giving the callback the geometry transform is what lets a drag of the composite move the
    // geometry.
    m_callback = new TCallback(m_geometryTransform.get());
    m_composite->addDraggerCallback(m_callback.get());
    m_callback->setTag(tag);

    m_composite->setMatrix(placement);
    m_geometryTransform->setMatrix(placement);
}

CDraggableGeometry::~CDraggableGeometry() = default;

void CDraggableGeometry::setGeometry(osg::Node* node)
{
    if (!node) return;
    m_geometrySwitch->addChild(node);
    updateBounds();
}

void CDraggableGeometry::addDragger(osgManipulator::Dragger* dragger, bool reset)
{
    if (!dragger) return;
    m_composite->addChild(dragger);
    m_composite->addDragger(dragger);
    // A composite passes its parent on to all its draggers.
    m_composite->setParentDragger(m_composite->getParentDragger());
    // With reset the new dragger starts at the composite's own frame and adds no offset of its
    // own.
    if (reset) dragger->setMatrix(osg::Matrixd::identity());
    updateBounds();
}

void CDraggableGeometry::setMatrix(const osg::Matrixd& m)
{
    m_geometryTransform->setMatrix(m);
    m_composite->setMatrix(m);
}

void CDraggableGeometry::resetDraggers()
{
    // Only direct children that are draggers are reset; any other node below the composite is
    // skipped.
    for (unsigned int i = 0; i < m_composite->getNumChildren(); ++i)
        if (auto* d = dynamic_cast<osgManipulator::Dragger*>(m_composite->getChild(i)))
            d->setMatrix(osg::Matrixd::identity());
}

void CDraggableGeometry::setDraggersVisible(bool show, int tag)
{
    // A tag of -1 reaches every geometry; any other tag reaches only the node made with it.
    if (tag != -1 && tag != m_tag) return;
    if (show)
        m_draggerSwitch->setAllChildrenOn();
    else
        m_draggerSwitch->setAllChildrenOff();
    m_visible = show;
}

void CDraggableGeometry::setVisible(bool on)
{
    if (on)
        setAllChildrenOn();
    else
        setAllChildrenOff();
    m_visible = on;
}

void CDraggableGeometry::updateBounds()
{
    osg::CBoundingBoxVisitor visitor;
    m_geometrySwitch->accept(visitor);
    m_geometryBox = visitor.getBoundingBox();
    // The visitor is cleared before the whole node is walked; otherwise the full box would start
    // from the geometry box.
    visitor.reset();
    accept(visitor);
    m_fullBox = visitor.getBoundingBox();
}

osg::BoundingBox CDraggableGeometry::getBoundingBox(const osg::Matrixd& m) const
{
    osg::CBoundingBoxVisitor visitor;
    visitor.setMatrix(m);
    m_geometryTransform->accept(visitor);
    return visitor.getBoundingBox();
}

}  // namespace osg
