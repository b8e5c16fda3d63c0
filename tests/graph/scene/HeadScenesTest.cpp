/*
 * Loads a head DICOM series from a test-data folder into the examination and draws the four views:
 * axial, coronal, sagittal and 3D. It then checks that each 2D view has one slice per voxel along
 * the axis it steps through. It also checks that more than a twentieth of each grabbed frame is
 * bright grey. The test is skipped when the folder does not exist, and every frame is saved as a
 * PNG.
 */
#include "HeadSeries.h"
#include "ScenesFixture.h"

#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "support/Progress.h"

#include <filesystem>

using scene::test::ScenesFixture;

namespace
{
using ostrada::test::keepGoing;

//! Pixels of the image brighter than a dark grey.
int brightPixels(const osg::Image* image)
{
    int n = 0;
    for (int y = 0; y < image->t(); ++y)
        for (int x = 0; x < image->s(); ++x)
        {
            const auto p = gui::test::pixelAt(image, x, y);
            // A pixel counts only when its three channels are equal and red is above 60, so
            // coloured overlays such as yellow widget text are left out.
            if (p.r > 60 && p.r == p.g && p.g == p.b) ++n;
        }
    return n;
}

class HeadScenesTest : public ScenesFixture
{
};

TEST_F(HeadScenesTest, TheHeadSeriesShowsInTheFourViews)
{
    const std::string folder = testdata::headSeriesFolder();
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "make it with tools/make_head_series.py";
    ASSERT_TRUE(makeViews());
    data::CDicomLoader loader;
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(folder));
    ASSERT_TRUE(series);
    // Only the first series found in the folder is loaded.
    ASSERT_GE(series->getNumOfSeries(), 1);
    ASSERT_TRUE(exam->loadDicomSeries(*series->getSerie(0),
                                      data::CExamination::tProgressFunc(&keepGoing),
                                      data::Storage::PatientData));
    drawAll();

    int nx = 0, ny = 0, nz = 0;
    {
        // The block ends the read access to the PatientData entry before the views are queried and
        // grabbed.
        data::CObjectPtr<data::CDensityData> volume(data::CDataStorage::getInstance()->getEntry(
            data::Storage::PatientData, data::ENTRY_READ));
        nx = volume->getXSize();
        ny = volume->getYSize();
        nz = volume->getZSize();
    }
    // Each view steps through the axis it does not show: XY slices step through z, XZ slices
    // through y and YZ slices through x.
    EXPECT_EQ(xy->getSliceXY()->getSliceCount(), nz);
    EXPECT_EQ(xz->getSliceXZ()->getSliceCount(), ny);
    EXPECT_EQ(yz->getSliceYZ()->getSliceCount(), nx);

    struct Case
    {
        OSGwxCanvas* canvas;
        const char* png;
    } cases[] = {{cxy, "head_axial.png"},
                 {cxz, "head_coronal.png"},
                 {cyz, "head_sagittal.png"},
                 {c3d, "head_3d.png"}};
    for (const Case& c : cases)
    {
        osg::ref_ptr<osg::Image> image = gui::test::grabFrame(c.canvas);
        ASSERT_TRUE(image.valid()) << c.png;
        // The frame is saved before the check so that a failing view can still be looked at.
        gui::test::savePng(image.get(), c.png);
        // The head's tissue and bone, not an empty slice.
        EXPECT_GT(brightPixels(image.get()), image->s() * image->t() / 20) << c.png;
    }
}

}  // namespace
