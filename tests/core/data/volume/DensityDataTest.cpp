/*
 * Tests the empty default of CDensityData, how it reacts to reported changes of entry 101, and how
 * it takes DICOM header data. It also tests CPreviewModel built from a synthetic ball volume, and
 * mesh replacement in CModel. makeBall fills a volume with a sphere of 1200 inside -1000, so the
 * preview mesh has a known centre and extent.
 */
#include "data/volume/DensityData.h"
#include "data/models/Model.h"
#include "data/models/PreviewModel.h"
#include "image/DicomSlice.h"
#include "mesh/MCTriS.h"

#include <gtest/gtest.h>

#include <cmath>

namespace data
{
namespace
{
bool allVoxels(const CDensityData& d, short value)
{
    const int m = d.getMargin();
    for (int z = -m; z < d.getZSize() + m; ++z)
        for (int y = -m; y < d.getYSize() + m; ++y)
            for (int x = -m; x < d.getXSize() + m; ++x)
                if (d.get(x, y, z) != value) return false;
    return true;
}

TEST(DensityData, ClearGivesTheEmptyDefault)
{
    CDensityData d;
    d.resize(5, 6, 7, 3);
    d.setVoxel(0.5, 0.5, 2.0);
    d.setSeriesNumber(9);
    d.setPatientData(true);
    // clear restores the 64 x 64 x 64 default with margin 3. It fills every voxel, margins
    // included, with -1500 and drops the voxel size, series number, directions and patient flag
    // set before.
    d.clear();
    EXPECT_EQ(d.getXSize(), 64);
    EXPECT_EQ(d.getYSize(), 64);
    EXPECT_EQ(d.getZSize(), 64);
    EXPECT_EQ(d.getMargin(), 3);
    EXPECT_TRUE(allVoxels(d, -1500));
    EXPECT_EQ(d.getDX(), 1.0);
    EXPECT_EQ(d.getDZ(), 1.0);
    EXPECT_EQ(d.getSeriesNumber(), 0);
    EXPECT_EQ(d.getRowDirection()[0], 1.0);
    EXPECT_EQ(d.getColumnDirection()[1], 1.0);
    EXPECT_FALSE(d.hasData());
}

// The empty default is 64 x 64 x 64, but so may be a real volume: only the
// explicit state tells them apart.
TEST(DensityData, RealSixtyFourCubeIsData)
{
    CDensityData d;
    d.clear();
    d.fill(200);
    EXPECT_FALSE(d.hasData());
    d.setPatientData(true);
    EXPECT_TRUE(d.hasData());
    d.clear();
    EXPECT_FALSE(d.hasData());
}

// One change set: entryId is the entry that sends it, and every id in ids is added with every flag
// in flags; cleared says whether the volume falls back to the 64-cube default.
struct SAuxCase
{
    int entryId;
    std::initializer_list<int> ids;
    std::initializer_list<int> flags;
    bool cleared;
};

TEST(DensityData, SecondDataSetFollowsPatientChanges)
{
    // By these cases, the 2 x 2 x 2 volume clears only when an entry other than 101 reports entry
    // 101 with flag 0 among its flags. Flag 4 or 12 alone, another id, or entry 101 reporting
    // itself leave it as it is.
    const SAuxCase cases[] = {
        {201, {101}, {0}, true},      {201, {101}, {4}, false}, {201, {101}, {0, 4}, true},
        {201, {101}, {4, 12}, false}, {201, {201}, {0}, false}, {101, {101}, {0}, false},
    };
    for (const SAuxCase& c : cases)
    {
        CDensityData d;
        d.resize(2, 2, 2, 3);
        CEntryChanges changes;
        changes.setEntryId(c.entryId);
        for (int id : c.ids)
            for (int f : c.flags) changes.add(id, f);
        d.update(changes);
        EXPECT_EQ(d.getXSize() == 64, c.cleared) << c.entryId << " " << *c.ids.begin();
    }
}

TEST(DensityData, DicomInfoDirectionsAreUnitVectors)
{
    tvk::img::CDicomSlice slice;
    slice.setSeriesNumber(4);
    slice.setPatientName("Doe^John");
    slice.setModality("CT");
    slice.setSpareText1("spare");
    slice.setRowDirection(2.0, 0.0, 0.0);
    // Directions are normalised: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8), and (2, 0, 0)
    // becomes (1, 0, 0).
    slice.setColumnDirection(0.0, 3.0, 4.0);
    CDensityData d;
    d.setDicomInfo(slice);
    EXPECT_EQ(d.getSeriesNumber(), 4);
    EXPECT_EQ(d.getPatientName(), "Doe^John");
    EXPECT_EQ(d.getModality(), "CT");
    EXPECT_EQ(d.getSpareText(), "spare");
    EXPECT_DOUBLE_EQ(d.getRowDirection()[0], 1.0);
    EXPECT_DOUBLE_EQ(d.getColumnDirection()[1], 0.6);
    EXPECT_DOUBLE_EQ(d.getColumnDirection()[2], 0.8);
    d.clearDicomInfo();
    EXPECT_TRUE(d.getPatientName().empty());
}

//! A ball of bone density in soft tissue.
void makeBall(CDensityData& d, int nx, int ny, int nz)
{
    // Voxels are 0.5 x 0.5 x 1 mm, and distances are taken in millimetres from the volume centre.
    // For 80 x 80 x 40 voxels the box is 40 mm on every side, so the ball of radius 12 mm lies
    // wholly inside it.
    d.resize(nx, ny, nz, 3);
    d.fill(-1000);
    d.setVoxel(0.5, 0.5, 1.0);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
            {
                const double dx = (x - nx / 2.0) * 0.5, dy = (y - ny / 2.0) * 0.5,
                             dz = (z - nz / 2.0);
                if (std::sqrt(dx * dx + dy * dy + dz * dz) < 12.0) d.set(x, y, z, 1200);
            }
}

TEST(PreviewModel, BallGivesCentredVisibleMesh)
{
    CDensityData d;
    makeBall(d, 80, 80, 40);
    CPreviewModel preview;
    preview.build(d);
    ASSERT_TRUE(preview.isVisible());
    ASSERT_TRUE(preview.hasData());
    EXPECT_TRUE(preview.ownsMesh());
    double sum[3] = {0, 0, 0}, hi[3] = {-1e9, -1e9, -1e9}, lo[3] = {1e9, 1e9, 1e9};
    int n = 0;
    // Sums, minima and maxima of every vertex coordinate, with n counting the vertices, give the
    // centroid and the extent on each axis.
    for (mshk::MCVertex* v = preview.getMesh()->getVerticeS()->getFirst(); v; v = v->getNext(), ++n)
    {
        const double c[3] = {v->x, v->y, v->z};
        for (int a = 0; a < 3; ++a)
        {
            sum[a] += c[a];
            hi[a] = std::max(hi[a], c[a]);
            lo[a] = std::min(lo[a], c[a]);
        }
    }
    for (int a = 0; a < 3; ++a)
    {
        // The volume measures 40 mm on every side and the ball is centred in it, so the vertex
        // centroid lies at 0.5 on each axis.
        EXPECT_NEAR(sum[a] / n, 0.5, 0.01) << a;
        EXPECT_LT(hi[a] - lo[a], 1.0) << a;  // the preview's longest side measures 1
    }
}

TEST(PreviewModel, NoPreviewFromUniformOrFlatVolumes)
{
    struct SCase
    {
        int nx, ny, nz;
    };
    // 48 and 95 voxels resample at whole voxel positions, so uniform stays uniform.
    for (SCase c :
         {SCase{48, 48, 48}, SCase{95, 48, 48}, SCase{30, 30, 1}, SCase{1, 30, 30}, SCase{1, 1, 1}})
    {
        CDensityData d;
        // Only the two cases with 48 slices are filled with one value; the flat cases get a ball
        // that still has a single voxel along one or more axes.
        if (c.nz == 48)
        {
            d.resize(c.nx, c.ny, c.nz, 3);
            d.fill(300);
        }
        else
        {
            makeBall(d, c.nx, c.ny, c.nz);
        }
        CPreviewModel preview;
        // Visibility is switched on first, so the check below shows that build turns it off.
        preview.setVisible(true);
        preview.build(d);
        EXPECT_FALSE(preview.isVisible()) << c.nx << c.ny << c.nz;
        EXPECT_FALSE(preview.hasData());
        // Even with nothing shown, the preview still holds a mesh object.
        ASSERT_NE(preview.getMesh(), nullptr);
    }
}

TEST(Model, CreateMeshKeepsForeignMeshAndLooks)
{
    mshk::MCTriS foreign;
    foreign.addTri(foreign.getVerticeS()->addVertex(0, 0, 0),
                   foreign.getVerticeS()->addVertex(1, 0, 0),
                   foreign.getVerticeS()->addVertex(0, 1, 0));
    CModel model;
    // The stack mesh with one triangle goes in with false as the second argument; createMesh has
    // to leave it intact, since the mesh is destroyed when the test's scope ends.
    model.setMesh(&foreign, false);
    model.setVisible(true);
    model.setColor(CColor4f(1, 0, 0, 1));
    EXPECT_TRUE(model.hasData());
    // createMesh gives the model a new empty mesh of its own and keeps visibility and colour;
    // clear then hides the model.
    model.createMesh();
    EXPECT_EQ(foreign.getCount(), 1);
    EXPECT_TRUE(model.ownsMesh());
    EXPECT_FALSE(model.hasData());
    EXPECT_TRUE(model.isVisible());
    EXPECT_EQ(model.getColor(), CColor4f(1, 0, 0, 1));
    model.clear();
    EXPECT_FALSE(model.isVisible());
}

}  // namespace
}  // namespace data
