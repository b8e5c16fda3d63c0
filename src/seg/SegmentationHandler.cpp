/*
 * Handles the strokes drawn in the segmentation stroke mode and turns them into training samples
 * and a segmentation run. On release, even off the slice, the stroke's button selects sampler A or
 * B. sampleStrokes and then runSegmentation run, errors are logged, and finishRun always removes
 * the strokes. CVoxelSampler samples each in-volume voxel along the strokes' vertices.
 * CVolumeEMHandler marks the training sets' sizes before the run and restores them unless the
 * run's undo step took the mark. Leaving the mode drops an unfinished stroke, and a patient data
 * change empties both training sets.
 */
#include "seg/SegmentationHandler.h"

#include "base/Log.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/scene/AppMode.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "seg/StrokeSegmentation.h"

#include <exception>
#include <string>

namespace seg
{
template <class TSampler>
CASegmentationHandler<TSampler>::CASegmentationHandler(scene::CViewHost* canvas,
                                                       scene::CSceneBase* scene,
                                                       tvk::base::CSharedPtr<TSampler> samplerA,
                                                       tvk::base::CSharedPtr<TSampler> samplerB,
                                                       bool keepTraining)
    : osgGA::CSceneGeometryDrawEH(canvas, scene),
      m_samplerA(samplerA),
      m_samplerB(samplerB),
      m_keepTraining(keepTraining)
{
    m_modeConnection = scene::CAppMode::getInstance()->modeChangedSignal.connect(
        this, &CASegmentationHandler::onModeChanged);
    // Registers this handler for changes of the patient data entry, which call changed.
    data::CDataStorage::getInstance()->connect(data::Storage::PatientData, this);
}

template <class TSampler>
CASegmentationHandler<TSampler>::~CASegmentationHandler()
{
    scene::CAppMode::getInstance()->modeChangedSignal.disconnect(m_modeConnection);
}

template <class TSampler>
void CASegmentationHandler<TSampler>::onModeChanged(int mode)
{
    // Staying in stroke mode keeps the strokes.
    if (mode == scene::CAppMode::MODE_SEGMENTATION_STROKE) return;
    // Its release never comes in this mode: kept, the stroke would stay on the screen
    // and be sampled with the next one, into the class of that stroke's button.
    if (!this->m_strokeActive && this->m_strokes.empty()) return;
    // No real release point exists here, so a default one ends the stroke.
    if (this->m_strokeActive) this->endStroke(osgGA::SStrokePoint());
    this->removeStrokes();
    scene::requestCanvasRedraw(this->m_canvas);
}

template <class TSampler>
void CASegmentationHandler<TSampler>::changed(data::CStorageEntry*)
{
    // Both classes are emptied, even when keepTraining asks to keep samples.
    m_samplerA->getTrainingSet().clear();
    m_samplerB->getTrainingSet().clear();
}

template <class TSampler>
bool CASegmentationHandler<TSampler>::isActive()
{
    return scene::CAppMode::getInstance()->current == scene::CAppMode::MODE_SEGMENTATION_STROKE;
}

template <class TSampler>
bool CASegmentationHandler<TSampler>::handle(const osgGA::GUIEventAdapter& ea,
                                             osgGA::GUIActionAdapter& aa, osg::Object* object,
                                             osg::NodeVisitor* nv)
{
    // A stroke released off the slice is finished all the same: otherwise it would stay
    // on the screen and its samples would be lost.
    if (ea.getEventType() == osgGA::GUIEventAdapter::RELEASE && this->m_strokeActive && isActive())
    {
        // The release point is added to the stroke only when it can be picked on the slice.
        osgGA::SStrokePoint point = osgGA::SStrokePoint::of(ea);
        if (this->pick(point, ea, aa)) this->m_stroke->appendPoint(point.point);
        onRelease(point, true);
        scene::requestCanvasRedraw(this->m_canvas);
        return true;
    }
    // Every other event, and any release outside stroke mode, goes to the drawing handler.
    return osgGA::CSceneGeometryDrawEH::handle(ea, aa, object, nv);
}

template <class TSampler>
void CASegmentationHandler<TSampler>::onRelease(const osgGA::SStrokePoint& point, bool)
{
    onStrokeFinished(point);
    this->endStroke(point);
}

template <class TSampler>
void CASegmentationHandler<TSampler>::onStrokeFinished(const osgGA::SStrokePoint& point)
{
    // Right button trains class B; every other button trains class A.
    TSampler& sampler = point.button == BUTTON_RIGHT ? *m_samplerB : *m_samplerA;
    try
    {
        sampleStrokes(sampler);
        runSegmentation();
    }
    catch (const std::exception& e)
    {
        TVK_LOG_WARNING(std::string("The strokes could not be sampled: ") + e.what());
    }
    catch (...)
    {
        TVK_LOG_WARNING("The strokes could not be sampled.");
    }
    // Runs after a failure too, so the strokes always leave the view.
    finishRun();
}

template <class TSampler>
void CASegmentationHandler<TSampler>::finishRun()
{
    // With keepTraining true, as CVolumeEMHandler passes, samples pile up across runs.
    if (!m_keepTraining)
    {
        m_samplerA->getTrainingSet().clear();
        m_samplerB->getTrainingSet().clear();
    }
    this->removeStrokes();
}

template <class TSampler>
void CVoxelSampler<TSampler>::sampleStrokes(TSampler& sampler)
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    const auto& strokes = this->getStrokes();
    // Iterates in reverse, so the latest stroke is sampled first.
    for (auto stroke = strokes.rbegin(); stroke != strokes.rend(); ++stroke)
    {
        const int id = GetActiveDataSetSignal::getInstance()->invoke();
        data::CObjectPtr<data::CDensityData> density(storage->getEntry(id));
        std::vector<osg::Vec3f> voxels;
        for (const osg::Vec3f& v : *(*stroke)->getVertices()) voxels.push_back(this->toVoxel(v));
        // sampledVoxels links the stroke's voxels into a face-connected path and keeps only voxels
        // inside the density volume.
        for (const osg::Vec3f& voxel : CStrokeSegmentation::sampledVoxels(voxels, *density))
            this->samplePoint(sampler, voxel, *density);
    }
}

template <class TSampler>
void CVoxelSampler<TSampler>::samplePoint(TSampler& sampler, const osg::Vec3f& voxel,
                                          const data::CDensityData& density)
{
    sampler.sample(voxel, density);
}

template <class TSampler>
void CVolumeEMHandler<TSampler>::onStrokeFinished(const osgGA::SStrokePoint& point)
{
    // Records the training sets' sizes before this stroke's samples are added.
    m_learnt.reset(m_training->makeMark());
    CVoxelSampler<TSampler>::onStrokeFinished(point);
    // Still here: no undo step took it over, so nothing could take the samples back later.
    if (m_learnt) m_training->restore(m_learnt.get());
    m_learnt.reset();
}

// Passes m_learnt by reference so the undo step can take it over.
template <class TSampler>
void CVolumeEMHandler<TSampler>::runSegmentation()
{
    // Refuses a region volume of another size and logs a failed run itself.
    CStrokeSegmentation(*this->m_samplerA, *this->m_samplerB).run(m_learnt);
}

// CVoxelNeighbourhoodSampler is the only TSampler compiled for these templates here.
template class CASegmentationHandler<CVoxelNeighbourhoodSampler>;
template class CVoxelSampler<CVoxelNeighbourhoodSampler>;
template class CVolumeEMHandler<CVoxelNeighbourhoodSampler>;

}  // namespace seg
