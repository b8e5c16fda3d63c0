#pragma once

#include "base/SharedPtr.h"
#include "data/storage/UndoManager.h"
#include "seg/Sampler.h"

#include <cstdint>
#include <vector>

namespace seg
{
class CTrainingUndo;

//! What the two training sets learnt after a point, chained to the undo step of the labels
//! a run wrote. Restored, it cuts each set back to the size it had at that point and then
//! appends the samples it carries: none when it undoes a stroke, the stroke's when it
//! redoes one.
class CTrainingSnapshot : public data::CSnapshot
{
public:
    CTrainingSnapshot(CTrainingUndo* provider, int keptA, int keptB);
    ~CTrainingSnapshot() override;

    std::int64_t getSize() override;

    int getKeptA() const { return m_keptA; }
    int getKeptB() const { return m_keptB; }
    std::vector<double>& getAddedA() { return m_addedA; }
    std::vector<double>& getAddedB() { return m_addedB; }

private:
    int m_keptA;
    int m_keptB;
    std::vector<double> m_addedA;
    std::vector<double> m_addedB;
    // The undo history outlives the views whose handlers made the snapshot.
    tvk::base::CSharedPtr<CTrainingUndo> m_owner;
};

//! Undo provider of the two training sets of the stroke segmentation, so that what the
//! classes learnt follows the labels: the samples of a stroke belong to the undo step of
//! the labels its run wrote.
class CTrainingUndo : public tvk::base::CObject, public data::CUndoProvider
{
public:
    using tSampler = CSamplerBase<CVoxelValue>;

    CTrainingUndo(tvk::base::CSharedPtr<tSampler> samplerA,
                  tvk::base::CSharedPtr<tSampler> samplerB);

    //! The present sizes of both sets: restored, it takes back every sample added since.
    CTrainingSnapshot* makeMark();
    //! The samples the sets hold beyond the sizes snapshot keeps; null for another kind.
    data::CSnapshot* makeSnapshot(data::CSnapshot* snapshot) override;
    //! Cuts both sets to the sizes of snapshot and appends its samples; another kind of
    //! snapshot changes nothing.
    void restore(data::CSnapshot* snapshot) override;

private:
    tvk::base::CSharedPtr<tSampler> m_samplerA;
    tvk::base::CSharedPtr<tSampler> m_samplerB;
};

}  // namespace seg
