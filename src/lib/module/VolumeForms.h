#pragma once

#include "image/DensityVolume.h"
#include "image/Volume.h"
#include "module/Serializer.h"

#include <cstdint>

namespace tvk::mod
{
using tDensityVolume16 = img::CVolume<img::tDensityPixel, base::CPartedData<img::tDensityPixel>>;
using tLabelVolume16 = img::CVolume<img::tPixel16, base::CPartedData<img::tPixel16>>;

//! Block names of the volume forms.
namespace VolumeBlock
{
constexpr const char* DENSITY = "Volume<tDensityPixel>";
constexpr const char* LABELS = "Volume<tPixel16>";
constexpr const char* VOXEL_SIZE = "DensityVolume";
}  // namespace VolumeBlock

//! "Volume<tDensityPixel>" with the density method: three sizes, then the rows
//! without margins, one call per row. Progress after every plane; a false
//! answer cancels with CWriteFailed.
void serialize(CChannelSerializer& s, const tDensityVolume16& volume);
//! Reads the sizes, checks them (CReadFailed before anything is allocated),
//! resizes the volume with its own margin and reads the rows. Margins are left
//! for the caller to fill.
void deserialize(CChannelSerializer& s, tDensityVolume16& volume);

//! "Volume<tPixel16>" with zlib, laid out as the density form. The pages of the labels
//! that hold only zeros go back to the system as the rows are written (see
//! CPartedData::releaseZeroPages): labels never painted cost no memory after a save.
void serialize(CChannelSerializer& s, const tLabelVolume16& volume);
void deserialize(CChannelSerializer& s, tLabelVolume16& volume);

//! The density volume's voxels, then "DensityVolume" with the three voxel sizes.
void serialize(CChannelSerializer& s, const img::CDensityVolume& volume);
void deserialize(CChannelSerializer& s, img::CDensityVolume& volume);

//! Largest voxel storage, in bytes, that a volume read may allocate. 0 (the
//! default) means the memory the system reports as available.
void setVolumeReadLimit(std::uint64_t bytes);
//! The limit in force now, in bytes.
std::uint64_t getVolumeReadLimit();

}  // namespace tvk::mod
