#pragma once

#include "base/SharedPtr.h"
#include "data/storage/EntryObserver.h"
#include "graph/stroke/StrokeDrawing.h"
#include "seg/Sampler.h"
#include "seg/TrainingUndo.h"

#include <memory>

namespace seg
{
//! Strokes that train a tissue segmentation: each finished stroke is sampled into
//! class B when drawn with the right button, class A otherwise, then the segmentation
//! runs and the strokes leave the view. Active in the segmentation stroke mode. New
//! patient data (entry 101) empties both training sets.
template <class TSampler>
class CASegmentationHandler : public osgGA::CSceneGeometryDrawEH, public data::CEntryObserver
{
public:
    //! The mouse button whose strokes train class B.
    static constexpr int BUTTON_RIGHT = 4;

    //! keepTraining false: both training sets are emptied after every run.
    CASegmentationHandler(scene::CViewHost* canvas, scene::CSceneBase* scene,
                          tvk::base::CSharedPtr<TSampler> samplerA,
                          tvk::base::CSharedPtr<TSampler> samplerB, bool keepTraining);

    using osgGA::CSceneGeometryDrawEH::handle;
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa, osg::Object* object,
                osg::NodeVisitor* nv) override;

    bool isActive() override;
    //! The release finishes the stroke.
    void onRelease(const osgGA::SStrokePoint& point, bool finished) override;

    //! Samples the strokes into the class of point's button, runs, and clears the view.
    virtual void onStrokeFinished(const osgGA::SStrokePoint& point);
    virtual void runSegmentation() {}
    virtual void sampleStrokes(TSampler&) {}
    virtual void samplePoint(TSampler&, const osg::Vec3f&, const data::CDensityData&) {}
    virtual void finishRun();

    //! Leaving the segmentation stroke mode drops the stroke being drawn, unsampled.
    void onModeChanged(int mode);
    //! A change of the patient data: samples of other data would label the new.
    void changed(data::CStorageEntry* entry) override;

    TSampler& getSamplerA() const { return *m_samplerA; }
    TSampler& getSamplerB() const { return *m_samplerB; }

protected:
    ~CASegmentationHandler() override;

    tvk::base::CSharedPtr<TSampler> m_samplerA;
    tvk::base::CSharedPtr<TSampler> m_samplerB;
    bool m_keepTraining;
    tvk::mod::CSignalConnection m_modeConnection;
};

//! Samples every voxel its strokes pass through, the latest stroke first.
template <class TSampler>
class CVoxelSampler : public CASegmentationHandler<TSampler>
{
public:
    using CASegmentationHandler<TSampler>::CASegmentationHandler;

    void sampleStrokes(TSampler& sampler) override;
    void samplePoint(TSampler& sampler, const osg::Vec3f& voxel,
                     const data::CDensityData& density) override;

protected:
    ~CVoxelSampler() override = default;
};

//! Trains the EM tissue classifier from every stroke sampled so far and labels the
//! region volume (entry 501) with it, undoably: the samples of a stroke belong to the
//! undo step of the labels its run wrote, so undo forgets them and redo learns them again.
template <class TSampler>
class CVolumeEMHandler : public CVoxelSampler<TSampler>
{
public:
    CVolumeEMHandler(scene::CViewHost* canvas, scene::CSceneBase* scene,
                     tvk::base::CSharedPtr<TSampler> samplerA,
                     tvk::base::CSharedPtr<TSampler> samplerB)
        : CVoxelSampler<TSampler>(canvas, scene, samplerA, samplerB, true),
          m_training(new CTrainingUndo(samplerA, samplerB))
    {
    }

    //! A stroke whose run writes no labels leaves nothing learnt either.
    void onStrokeFinished(const osgGA::SStrokePoint& point) override;
    void runSegmentation() override;

protected:
    ~CVolumeEMHandler() override = default;

    tvk::base::CSharedPtr<CTrainingUndo> m_training;
    //! The sizes of the training sets before the stroke, until the run's undo step takes
    //! them over.
    std::unique_ptr<data::CSnapshot> m_learnt;
};

extern template class CASegmentationHandler<CVoxelNeighbourhoodSampler>;
extern template class CVoxelSampler<CVoxelNeighbourhoodSampler>;
extern template class CVolumeEMHandler<CVoxelNeighbourhoodSampler>;

}  // namespace seg
