/*
 * Checks CDicomSlice: default description and geometry, pixel assignment from a plain image that
 * copies only the top-left common block, and assignment from a CSlice that takes pixels and
 * spacing but keeps the DICOM description. It also checks that copy construction and full
 * assignment carry every field while the pixel storage stays independent.
 */
#include "image/DicomSlice.h"

#include "base/SharedPtr.h"

#include <gtest/gtest.h>

using tvk::img::CDicomSlice;
using tvk::img::CSlice;

namespace
{
// y % 30 keeps values under 32767: the largest, 511 + 29000, still fits a short.
void fillRamp(CSlice::tImage& img)
{
    for (int y = 0; y < img.getYSize(); ++y)
        for (int x = 0; x < img.getXSize(); ++x)
            img.set(x, y, static_cast<short>(x + 1000 * (y % 30)));
}
}  // namespace

TEST(DicomSlice, Defaults)
{
    CDicomSlice s;
    EXPECT_EQ(s.getWindowCenter(), 1000);
    EXPECT_EQ(s.getWindowWidth(), 1000);
    const double* p = s.getImagePosition();
    const double* r = s.getRowDirection();
    const double* c = s.getColumnDirection();
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 0.0);
    EXPECT_EQ(p[2], 0.0);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(r[2], 0.0);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 1.0);
    EXPECT_EQ(c[2], 0.0);
    for (const std::string* t :
         {&s.getPatientName(), &s.getPatientId(), &s.getBirthDate(), &s.getSex(),
          &s.getPatientComments(), &s.getStudyUid(), &s.getStudyId(), &s.getStudyDate(),
          &s.getStudyDescription(), &s.getSeriesUid(), &s.getModality(), &s.getCreationDate(),
          &s.getCreationTime(), &s.getSeriesDescription(), &s.getSpareText1(), &s.getSpareText2(),
          &s.getImageType(), &s.getScanOptions()})
    {
        EXPECT_TRUE(t->empty());
    }
    EXPECT_EQ(s.getSeriesNumber(), 0);
    EXPECT_EQ(s.getInstanceNumber(), 0);
    EXPECT_EQ(s.getSpareInt(), 0);
    EXPECT_EQ(s.getPixelRepresentation(), 0);
    EXPECT_EQ(s.getXSize(), 0);
    EXPECT_EQ(s.getYSize(), 0);
    EXPECT_EQ(s.getMargin(), 16);
    EXPECT_EQ(s.getDX(), 1.0);
    EXPECT_EQ(s.getThickness(), 1.0);
}

TEST(DicomSlice, PixelCopyTakesTheTopLeftBlockAndKeepsTheSize)
{
    CDicomSlice big;
    big.resize(512, 512, 16);
    fillRamp(big);
    CDicomSlice small;
    small.resize(256, 300, 16);
    small.getStorage().fill(-1);
    // Reaching the target through a tImage reference and casting back, with the source cast to
    // tImage, selects the image-level assignment rather than the full CDicomSlice copy.
    CSlice::tImage& asImage = small;
    CDicomSlice& viaVirtual = dynamic_cast<CDicomSlice&>(asImage);
    viaVirtual = static_cast<const CSlice::tImage&>(big);
    EXPECT_EQ(small.getXSize(), 256);
    EXPECT_EQ(small.getYSize(), 300);
    for (int y = 0; y < 300; y += 13)
        for (int x = 0; x < 256; x += 5) ASSERT_EQ(small.get(x, y), big.get(x, y));
    EXPECT_EQ(small.get(255, 299), big.get(255, 299));
    // The -1 in the margin and beyond the 256 x 300 block shows that only the common block was
    // written.
    EXPECT_EQ(small.get(-1, 0), -1);
    EXPECT_EQ(small.get(256, 0), -1);
    EXPECT_EQ(small.get(0, 300), -1);
}

TEST(DicomSlice, PixelCopyFromAnEmptySourceCopiesNothing)
{
    CDicomSlice dst;
    dst.resize(4, 4, 16);
    dst.fill(7);
    // A source with zero rows has no common block, so the destination keeps its 7s.
    CSlice::tImage empty(4, 0, 2);
    dst = empty;
    EXPECT_EQ(dst.get(3, 3), 7);
}

TEST(DicomSlice, AssigningASliceKeepsTheDicomDescription)
{
    CDicomSlice d;
    d.resize(4, 4, 16);
    d.setPatientName("Doe^Jane");
    d.setRowDirection(0, 1, 0);
    d.setWindowCenter(40);
    CSlice s(4, 4);
    s.fill(12);
    s.setPixel(0.3, 0.4);
    s.setThickness(0.6);
    s.setPosition(17.0);
    // Assigning a CSlice takes the pixels, spacing, thickness and position but leaves the patient,
    // orientation and window fields as they were.
    d = s;
    EXPECT_EQ(d.getPatientName(), "Doe^Jane");
    EXPECT_EQ(d.getRowDirection()[1], 1.0);
    EXPECT_EQ(d.getWindowCenter(), 40);
    EXPECT_EQ(d.get(2, 2), 12);
    EXPECT_EQ(d.getDX(), 0.3);
    EXPECT_EQ(d.getThickness(), 0.6);
    EXPECT_EQ(d.getPosition(), 17.0);
}

TEST(DicomSlice, CopyIsIndependentAndCarriesEveryField)
{
    tvk::base::CSharedPtr<CDicomSlice> src(new CDicomSlice);
    src->resize(8, 6, 16);
    fillRamp(*src);
    src->setPatientName("A");
    src->setSeriesUid("1.2.3");
    src->setSeriesNumber(5);
    src->setImagePosition(-10, 20.5, 30);
    src->setColumnDirection(0, 0, -1);
    src->setScanOptions("HELICAL");
    src->setSpareInt(9);
    src->setPixel(0.25, 0.5);
    CDicomSlice copy(*src);
    EXPECT_EQ(copy.getXSize(), 8);
    EXPECT_EQ(copy.getMargin(), 16);
    EXPECT_EQ(copy.getPatientName(), "A");
    EXPECT_EQ(copy.getSeriesUid(), "1.2.3");
    EXPECT_EQ(copy.getSeriesNumber(), 5);
    EXPECT_EQ(copy.getImagePosition()[1], 20.5);
    EXPECT_EQ(copy.getColumnDirection()[2], -1.0);
    EXPECT_EQ(copy.getScanOptions(), "HELICAL");
    EXPECT_EQ(copy.getSpareInt(), 9);
    EXPECT_EQ(copy.getDY(), 0.5);
    copy.set(1, 1, -500);
    // Writing to the copy must not reach the source, so the copy owns its pixels.
    EXPECT_NE(src->get(1, 1), -500);

    CDicomSlice assigned;
    assigned.resize(3, 3, 16);
    // Full assignment takes the DICOM fields and the top-left pixels but keeps the 3 x 3 size.
    assigned = *src;
    EXPECT_EQ(assigned.getXSize(), 3);
    EXPECT_EQ(assigned.getSeriesUid(), "1.2.3");
    EXPECT_EQ(assigned.get(2, 2), src->get(2, 2));
}
