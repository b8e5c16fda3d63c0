#include "seg/StrokeSegmentation.h"

#include "base/Log.h"
#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/volume/RegionData.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "data/storage/UndoManager.h"
#include "seg/VolumeEM.h"

#include <exception>
#include <memory>

namespace seg
{
namespace
{
using data::storage;
}  // namespace

std::vector<osg::Vec3f> CStrokeSegmentation::sampledVoxels(const std::vector<osg::Vec3f>& voxels,
                                                           const data::CDensityData& density)
{
    std::vector<osg::Vec3f> out;
    for (std::size_t i = 0; i < voxels.size(); ++i)
    {
        const osg::Vec3f& v = voxels[i];
        if (i > 0 && v == voxels[i - 1]) continue;
        const int x = int(v.x()), y = int(v.y()), z = int(v.z());
        if (v.x() < 0 || v.y() < 0 || v.z() < 0 || x >= density.getXSize() ||
            y >= density.getYSize() || z >= density.getZSize())
            continue;
        out.push_back(osg::Vec3f(float(x), float(y), float(z)));
    }
    return out;
}

int CStrokeSegmentation::addStroke(const std::vector<osg::Vec3f>& voxels, int button)
{
    CVoxelNeighbourhoodSampler& sampler = button == BUTTON_RIGHT ? m_samplerB : m_samplerA;
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    data::CObjectPtr<data::CDensityData> density(storage().getEntry(id));
    const std::vector<osg::Vec3f> sampled = sampledVoxels(voxels, *density);
    for (const osg::Vec3f& v : sampled) sampler.sample(v, *density);
    return int(sampled.size());
}

bool CStrokeSegmentation::run()
{
    std::unique_ptr<data::CSnapshot> nothing;
    return run(nothing);
}

bool CStrokeSegmentation::run(std::unique_ptr<data::CSnapshot>& learnt)
{
    m_error.clear();
    try
    {
        return runUnguarded(learnt);
    }
    catch (const std::exception& e)
    {
        m_error = std::string("The tissue segmentation failed: ") + e.what();
    }
    catch (...)
    {
        m_error = "The tissue segmentation failed.";
    }
    TVK_LOG_WARNING(m_error);
    // The labels may be partly written: the views must show what is there now.
    data::CObjectPtr<data::CRegionData> regions(
        storage().getEntry(data::Storage::RegionData, data::ENTRY_CREATE));
    storage().invalidate(regions.getEntry(), 0);
    return false;
}

bool CStrokeSegmentation::runUnguarded(std::unique_ptr<data::CSnapshot>& learnt)
{
    auto classifier = std::make_unique<CVolumeEM>();
    classifier->train(m_samplerA.getTrainingSet(), m_samplerB.getTrainingSet());

    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    data::CObjectPtr<data::CRegionData> regions(storage().getEntry(data::Storage::RegionData));
    data::CObjectPtr<data::CDensityData> density(storage().getEntry(id));
    if (regions->getXSize() != density->getXSize() || regions->getYSize() != density->getYSize() ||
        regions->getZSize() != density->getZSize())
    {
        // The voxels of the two volumes would not correspond.
        m_error = "The tissue segmentation was refused: the region volume (" +
                  std::to_string(regions->getXSize()) + "x" + std::to_string(regions->getYSize()) +
                  "x" + std::to_string(regions->getZSize()) +
                  ") differs from the density volume (" + std::to_string(density->getXSize()) +
                  "x" + std::to_string(density->getYSize()) + "x" +
                  std::to_string(density->getZSize()) + ").";
        TVK_LOG_WARNING(m_error);
        return false;
    }
    {
        // Read brought up to date first: a pending update would drop the snapshot.
        data::CObjectPtr<data::CUndoManager> undo(storage().getEntry(data::Storage::UndoManager));
        std::unique_ptr<data::CSnapshot> step(regions->getUndo().makeVolumeSnapshot());
        if (learnt) step->addSnapshot(learnt.release());
        undo->push(step.release());
    }
    classifier->segment(*density, *regions, LABEL);
    regions->setColoringFlag(true);
    storage().invalidate(regions.getEntry(), 0);
    return true;
}

}  // namespace seg
