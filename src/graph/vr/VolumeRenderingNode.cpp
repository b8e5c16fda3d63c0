#include "graph/vr/VolumeRenderingNode.h"

#include "base/Log.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/scene/NodePathVisitor.h"

#include <string>

namespace QsVR
{
osgQsVolumeRendering::osgQsVolumeRendering()
{
    setSupportsDisplayList(false);
    setUseDisplayList(false);
    setUpdateCallback(new CQsVPlaneUpdateCallback);
}

osgQsVolumeRendering::osgQsVolumeRendering(const osgQsVolumeRendering& other,
                                           const osg::CopyOp& copyop)
    : osg::Drawable(other, copyop), m_renderer(other.m_renderer)
{
    setSupportsDisplayList(false);
    setUseDisplayList(false);
    setUpdateCallback(new CQsVPlaneUpdateCallback);
}

osgQsVolumeRendering::~osgQsVolumeRendering() = default;

osg::BoundingBox osgQsVolumeRendering::computeBoundingBox() const
{
    if (!m_renderer) return osg::BoundingBox(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
    // The volume's own box: the culling turns it into eye space with the camera, so it
    // needs no room for turning, and a larger one would only make the homed view show
    // the volume smaller.
    const osg::Vec3f half = osg::Vec3f(m_renderer->getRealSizeX(), m_renderer->getRealSizeY(),
                                       m_renderer->getRealSizeZ()) *
                            0.5f;
    return osg::BoundingBox(-half, half);
}

void osgQsVolumeRendering::refreshBound()
{
    if (getBoundingBox() != computeBoundingBox()) dirtyBound();
}

void osgQsVolumeRendering::drawImplementation(osg::RenderInfo&) const
{
    setBound(computeBoundingBox());
    if (m_renderer) m_renderer->render();
}

void CQsVPlaneUpdateCallback::update(osg::NodeVisitor*, osg::Drawable* drawable)
{
    auto* node = dynamic_cast<osgQsVolumeRendering*>(drawable);
    if (!node || !node->getRenderer()) return;
    node->refreshBound();
    if (node->getNumParents() == 0) return;
    scene::CGetNodePathVisitor path;
    node->getParent(0)->accept(path);
    // The point (0, 0, 1) of the frame below the camera, in the geode's frame.
    osg::Vec3f n = -path.getEyeToLocal().preMult(osg::Vec3f(0.0f, 0.0f, 1.0f));
    n.normalize();
    // Through the texture-space centre (0.5, 0.5, 0.5).
    const float d = -(0.5f * n.x() + 0.5f * n.y() + 0.5f * n.z());
    node->getRenderer()->setCuttingPlane(n.x(), n.y(), n.z(), d);
}

osgQsVolumeRenderingGeode::osgQsVolumeRenderingGeode(scene::CViewHost* canvas)
{
    setCanvas(canvas);
    data::CDataStorage::getInstance()->connect(data::Storage::ActiveDataSet, this);
    installUpdateCallback(this);
}

osgQsVolumeRenderingGeode::~osgQsVolumeRenderingGeode() = default;

void osgQsVolumeRenderingGeode::updateFromStorage()
{
    if (getNumDrawables() == 0) return;
    auto* drawable = dynamic_cast<osgQsVolumeRendering*>(getDrawable(0));
    if (!drawable || !drawable->getRenderer()) return;
    try
    {
        const int id = GetActiveDataSetSignal::getInstance()->invoke();
        data::CObjectPtr<data::CDensityData> volume(
            data::CDataStorage::getInstance()->getEntry(id, data::ENTRY_READ));
        // The renderer homes the view on the new size: the bound must be taken anew.
        // Changes that keep the geometry (flag 4 on all of them) keep the user's camera.
        drawable->dirtyBound();
        drawable->getRenderer()->setData(volume.get(), !getChanges().checkFlagsAll(4));
    }
    catch (const tvk::base::CException& e)
    {
        tvk::base::logNote(std::string("osgQsVolumeRenderingGeode::updateFromStorage(): ") +
                           e.what());
    }
}

SVolumeRenderingBranch createVolumeRenderingBranch(scene::CViewHost* canvas,
                                                   QsVolumeRendering* renderer)
{
    SVolumeRenderingBranch branch;
    branch.drawable = new osgQsVolumeRendering;
    branch.drawable->setRenderer(renderer);
    branch.geode = new osgQsVolumeRenderingGeode(canvas);
    branch.geode->addDrawable(branch.drawable.get());
    branch.transform = new osg::MatrixTransform;
    branch.transform->getOrCreateStateSet()->setRenderBinDetails(30, "RenderBin");
    branch.transform->addChild(branch.geode.get());
    return branch;
}

}  // namespace QsVR
