#include "image/DensityVolume.h"
#include "image/GaussFilter.h"
#include "image/Slice.h"
#include "image/VolumeAvg3Filter.h"
#include "image/VolumeMedianFilter.h"

// The instances the program uses, compiled once here so that every template
// member is checked even before a caller needs it.
namespace tvk::img
{
template class CImage<tDensityPixel>;
template class CImage<tPixel16>;
template class CImage<CRGBPixel>;
template class CImage<float>;
template class CVolume<tDensityPixel, tvk::base::CPartedData<tDensityPixel>>;
template class CVolume<tPixel16, tvk::base::CPartedData<tPixel16>>;
template class CVolume<tPixel8, tvk::base::CPartedData<tPixel8>>;
template class CVolume<tPixel16, tvk::base::CRefData<tPixel16>>;
template class CVolume<tPixel8, tvk::base::CRefData<tPixel8>>;
template class CGaussFilter<CImage<tDensityPixel>>;
template class CVolumeAvg3Filter<CDensityVolume>;
template class CVolumeMedianFilter<CDensityVolume>;
}  // namespace tvk::img
