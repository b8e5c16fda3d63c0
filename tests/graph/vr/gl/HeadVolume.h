#pragma once

// The real head CT of Debian's invesalius-examples, turned into a DICOM series by
// tools/make_head_series.py and imported by the data model, once per test process.

#include "core/data/dicom/DicomCases.h"
#include "data/volume/DensityData.h"
#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "data/volume/SeriesImport.h"
#include "image/DicomSlice.h"
#include "support/Progress.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace vrtest
{
using ostrada::test::keepGoing;

//! 256 x 256 x 108 voxels of 0.957 x 0.957 x 1.5 mm; null when the series could not
//! be made or imported.
inline const data::CDensityData* headVolume()
{
    static dicomtest::CTempDir dir;
    static std::unique_ptr<data::CDensityData> head = []() -> std::unique_ptr<data::CDensityData>
    {
        const std::string folder = dir.path() + "/head";
        if (!dicomtest::runTool("'" + dicomtest::toolPath("make_head_series.py") + "' '" + folder +
                                "'"))
            return nullptr;
        data::CDicomLoader loader;
        tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(folder));
        if (!series || series->getNumOfSeries() < 1) return nullptr;
        auto volume = std::make_unique<data::CDensityData>();
        tvk::img::CDicomSlice reference;
        if (!data::CSeriesImport::buildVolume(*series->getSerie(0),
                                              data::CSeriesImport::tProgressFunc(&keepGoing),
                                              *volume, reference))
            return nullptr;
        volume->mirrorMargin();
        return volume;
    }();
    return head.get();
}

//! Largest density along y of each (x, z) column: what a view along +y sees first.
struct SProjection
{
    int nx = 0, nz = 0;
    std::vector<int> maximum;
    int at(int x, int z) const { return maximum[std::size_t(z) * nx + x]; }
};

inline SProjection maxAlongY(const tvk::img::CDensityVolume& v)
{
    SProjection p;
    p.nx = v.getXSize();
    p.nz = v.getZSize();
    p.maximum.assign(std::size_t(p.nx) * p.nz, -32768);
    for (int z = 0; z < p.nz; ++z)
        for (int y = 0; y < v.getYSize(); ++y)
            for (int x = 0; x < p.nx; ++x)
            {
                int& m = p.maximum[std::size_t(z) * p.nx + x];
                m = std::max<int>(m, v.get(x, y, z));
            }
    return p;
}

}  // namespace vrtest
