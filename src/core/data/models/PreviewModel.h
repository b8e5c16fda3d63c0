#pragma once

#include "data/models/Model.h"

namespace data
{
class CDensityData;

//! Entry 105: a small surface of the patient data, rebuilt at the first typed
//! access after the data changed. The volume is resampled to 48 x 48 x 48 voxels,
//! split at Otsu's threshold and turned into a smoothed, centred mesh (its
//! largest connected part) whose longest side measures 1.
class CPreviewModel : public CModel
{
public:
    static constexpr int PREVIEW_SIZE = 48;

    //! Empty mesh, hidden, colour (1, 1, 1, 1).
    void reset();
    //! Rebuilds from entry 101 when it changed, unless every recorded flag carries 4.
    void update(const CEntryChanges& changes);

    //! Builds the preview of data; a volume that yields none leaves the model hidden and empty.
    void build(const CDensityData& data);

    //! Otsu's threshold of the densities -1500..7000 of the interior of volume;
    //! false when no split gives a positive between-class variance.
    template <class V>
    static bool findThreshold(const V& volume, int& threshold);
};

}  // namespace data
