/*
 * Keeps the two training sets in step with the label undo history. makeMark records both set
 * sizes, and makeSnapshot turns such a snapshot into its opposite: the same kept sizes plus the
 * samples the sets now hold past them. restore cuts each set to a snapshot's kept sizes and
 * appends its samples, so a mark drops what was learnt since and its opposite puts it back.
 */
#include "seg/TrainingUndo.h"

#include "data/volume/RegionData.h"

#include <memory>

namespace seg
{
namespace
{
using tSet = CTrainingSet<CVoxelValue>;

std::vector<double> samplesFrom(const tSet& set, int first)
{
    // A set no larger than first has nothing past it, which gives an empty result rather than a
    // reversed range.
    if (first >= set.getSize()) return {};
    return std::vector<double>(set.getPtr() + first, set.getPtr() + set.getSize());
}

void cutAndAppend(tSet& set, int kept, const std::vector<double>& added)
{
    // truncate leaves a set of no more than kept samples unchanged, so the samples are appended
    // after whatever it holds.
    set.truncate(kept);
    set.append(added.data(), int(added.size()));
}
}  // namespace

// Of the labels' kind: it is a part of their undo step and goes wherever that step goes.
CTrainingSnapshot::CTrainingSnapshot(CTrainingUndo* provider, int keptA, int keptB)
    : data::CSnapshot(data::REGION_SNAPSHOT_TYPE, provider),
      m_keptA(keptA),
      m_keptB(keptB),
      m_owner(provider)
{
}

CTrainingSnapshot::~CTrainingSnapshot() = default;

std::int64_t CTrainingSnapshot::getSize()
{
    // A mark carries no samples and counts 0 bytes.
    return std::int64_t(sizeof(double)) * std::int64_t(m_addedA.size() + m_addedB.size());
}

CTrainingUndo::CTrainingUndo(tvk::base::CSharedPtr<tSampler> samplerA,
                             tvk::base::CSharedPtr<tSampler> samplerB)
    : data::CUndoProvider(0, false), m_samplerA(samplerA), m_samplerB(samplerB)
{
}

CTrainingSnapshot* CTrainingUndo::makeMark()
{
    return new CTrainingSnapshot(this, m_samplerA->getTrainingSet().getSize(),
                                 m_samplerB->getTrainingSet().getSize());
}

data::CSnapshot* CTrainingUndo::makeSnapshot(data::CSnapshot* snapshot)
{
    auto* given = dynamic_cast<CTrainingSnapshot*>(snapshot);
    if (!given) return nullptr;
    std::unique_ptr<CTrainingSnapshot> opposite(
        new CTrainingSnapshot(this, given->getKeptA(), given->getKeptB()));
    // Kept 120 while set A holds 150: the opposite carries A's last 30 samples.
    opposite->getAddedA() = samplesFrom(m_samplerA->getTrainingSet(), given->getKeptA());
    opposite->getAddedB() = samplesFrom(m_samplerB->getTrainingSet(), given->getKeptB());
    return opposite.release();
}

void CTrainingUndo::restore(data::CSnapshot* snapshot)
{
    auto* given = dynamic_cast<CTrainingSnapshot*>(snapshot);
    if (!given) return;
    cutAndAppend(m_samplerA->getTrainingSet(), given->getKeptA(), given->getAddedA());
    cutAndAppend(m_samplerB->getTrainingSet(), given->getKeptB(), given->getAddedB());
}

}  // namespace seg
