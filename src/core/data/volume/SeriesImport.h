#pragma once

#include "base/Functor.h"

#include <cstdint>

namespace tvk::img
{
class CDensityVolume;
class CDicomSlice;
}  // namespace tvk::img

namespace data
{
class CDataStorage;
class CImageLoaderInfo;
class CSerieInfo;

//! Turns one scanned series into a density volume on the patient axes.
class CSeriesImport
{
public:
    using tProgressFunc = tvk::base::CFunctor<bool, int, int>;

    //! Loads, orders, checks and places the slices, interpolates missing
    //! planes and resamples a non-axial series. result receives the volume
    //! (margin 3, not yet mirrored) and reference the description of the
    //! series' middle file. False on any failure or when progress answers
    //! false; notes go to the application log.
    static bool buildVolume(const CSerieInfo& serie, const tProgressFunc& progress,
                            tvk::img::CDensityVolume& result, tvk::img::CDicomSlice& reference);

    //! Mirrors the volume's margin and makes entry id's density data share it,
    //! with the reference's description; then invalidates the entry with flag 0.
    //! Throws when the entry holds no density data (nothing changed then).
    static void storeVolume(tvk::img::CDensityVolume& volume,
                            const tvk::img::CDicomSlice& reference, int entryId,
                            CDataStorage& storage);

    //! buildVolume, then storeVolume. The entry is untouched unless true is
    //! answered; the examination runs its own hook afterwards.
    static bool importInto(const CSerieInfo& serie, const tProgressFunc& progress, int entryId,
                           CDataStorage& storage);
    //! The same on the program's storage.
    static bool importInto(const CSerieInfo& serie, const tProgressFunc& progress, int entryId);

    //! Sizes of the volume a series makes, known before any of it is loaded: the
    //! columns and rows of its middle image (the import's reference) and one plane
    //! per image position.
    struct SSeriesSize
    {
        int x = 0;
        int y = 0;
        int z = 0;
        //! Voxels with the import's margin on every side: what the bounds limit.
        std::int64_t voxelsWithMargin() const;
        //! Within the bounds every volume keeps (tvk::img::SBounds); the import
        //! refuses a series of other sizes before it allocates anything.
        bool fitsBounds() const;
    };
    //! The sizes of serie, middle being its middle image as loadSlice reads it.
    static SSeriesSize seriesSize(const CSerieInfo& serie, const tvk::img::CDicomSlice& middle);

    //! The description of an imported series for the loader information
    //! (entry 600): its file paths and its UID.
    static void describe(const CSerieInfo& serie, CImageLoaderInfo& info);
};

}  // namespace data
