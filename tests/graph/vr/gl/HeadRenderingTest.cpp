// Each rendering mode and colour table on the real head CT, checked by what the
// image shows where the volume holds bone, soft tissue or air.
#include "HeadVolume.h"
#include "RenderHarness.h"

#include "graph/vr/LookupTables.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace QsVR;
using vrtest::CRenderHarness;
using vrtest::SImage;

namespace
{
//! Mean brightness of the pixels over columns of one kind.
struct SRegionStats
{
    double sum[3] = {0, 0, 0};
    int count = 0;
    void add(const std::uint8_t* p)
    {
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
        ++count;
    }
    double mean(int c) const { return count ? sum[c] / count : 0.0; }
    double brightness() const { return (mean(0) + mean(1) + mean(2)) / 3.0; }
};

enum EColumn
{
    COLUMN_AIR,     // nothing denser than -800 HU along the ray
    COLUMN_HEAD,    // tissue or bone all along the ray's neighbourhood
    COLUMN_BONE,    // bone denser than 1200 HU along the ray
    COLUMN_HOLDER,  // the head rest beside the head: nothing denser than 700 HU
    COLUMN_COUNT
};

//! Kinds of each pixel's column (a view along +y over the whole volume), judged
//! over the 5 x 5 columns around it so that borders count as neither kind.
class CColumnMap
{
public:
    CColumnMap(const vrtest::SProjection& p, int width, int height)
        : m_width(width),
          m_height(height),
          m_maximum(std::size_t(width) * height),
          m_kinds(std::size_t(width) * height, 0)
    {
        for (int v = 0; v < height; ++v)
            for (int u = 0; u < width; ++u)
            {
                const int x = int((u + 0.5) / width * p.nx);
                const int z = int((v + 0.5) / height * p.nz);
                int lo = 32767, hi = -32768;
                for (int dz = -2; dz <= 2; ++dz)
                    for (int dx = -2; dx <= 2; ++dx)
                    {
                        const int m =
                            p.at(std::clamp(x + dx, 0, p.nx - 1), std::clamp(z + dz, 0, p.nz - 1));
                        lo = std::min(lo, m);
                        hi = std::max(hi, m);
                    }
                unsigned kinds = 0;
                if (hi < -800) kinds |= 1u << COLUMN_AIR;
                if (lo > -300) kinds |= 1u << COLUMN_HEAD;
                if (lo > 1200) kinds |= 1u << COLUMN_BONE;
                if (lo > 200 && hi < 700) kinds |= 1u << COLUMN_HOLDER;
                m_kinds[std::size_t(v) * width + u] = kinds;
                m_maximum[std::size_t(v) * width + u] = p.at(x, z);
            }
    }

    bool is(int u, int v, EColumn kind) const
    {
        return (m_kinds[std::size_t(v) * m_width + u] >> kind) & 1u;
    }
    int maximum(int u, int v) const { return m_maximum[std::size_t(v) * m_width + u]; }

    SRegionStats stats(const SImage& image, EColumn kind) const
    {
        SRegionStats s;
        for (int v = 0; v < m_height; ++v)
            for (int u = 0; u < m_width; ++u)
                if (is(u, v, kind)) s.add(image.at(u, v));
        return s;
    }

    int count(EColumn kind) const
    {
        int n = 0;
        for (int v = 0; v < m_height; ++v)
            for (int u = 0; u < m_width; ++u) n += is(u, v, kind);
        return n;
    }

private:
    int m_width, m_height;
    std::vector<int> m_maximum;
    std::vector<unsigned> m_kinds;
};

//! Where the rays meet only air the scene keeps its background.
void expectBackgroundOverAir(const CColumnMap& columns, const SImage& image,
                             const std::uint8_t* background, const char* what)
{
    const SRegionStats air = columns.stats(image, COLUMN_AIR);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(air.mean(c), background[c], 2.0) << what;
}

//! Sum over a band of columns of how far each pixel is from the background.
double differenceFrom(const SImage& image, const std::uint8_t* background, int u0, int u1)
{
    double d = 0;
    for (int v = 0; v < image.height; ++v)
        for (int u = u0; u < u1; ++u)
            for (int c = 0; c < 3; ++c) d += std::abs(image.at(u, v)[c] - background[c]);
    return d;
}

//! Background colours of the panel's presets.
const std::uint8_t BLACK[3] = {0, 0, 0};
const std::uint8_t BLUE_GREY[3] = {51, 51, 102};

class HeadRendering : public testing::Test
{
protected:
    void SetUp() override
    {
        head = vrtest::headVolume();
        ASSERT_NE(head, nullptr) << "tools/make_head_series.py or the import failed "
                                    "(is invesalius-examples installed?)";
        harness = std::make_unique<CRenderHarness>(renderer);
        ASSERT_TRUE(harness->ok());
        // The small head at full resolution: a quarter of it would be 26 slices.
        renderer.setQuality(3);
        renderer.setData(head);
        renderer.enable(true);
        harness->frameWhenPrepared();
        columns = std::make_unique<CColumnMap>(vrtest::maxAlongY(*head), 512, 512);
        for (int kind = 0; kind < COLUMN_COUNT; ++kind)
            ASSERT_GT(columns->count(EColumn(kind)), 10000) << "column kind " << kind;
    }
    void TearDown() override { harness.reset(); }

    //! The panel's preset: mode, table and background.
    SImage render(unsigned mode, unsigned table, const std::uint8_t* background)
    {
        renderer.setRenderingMode(mode);
        renderer.setLookupTable(table);
        harness->setClearColour(background[0] / 255.0f, background[1] / 255.0f,
                                background[2] / 255.0f);
        return harness->frame();
    }

    const data::CDensityData* head = nullptr;
    QsVolumeRendering renderer;
    std::unique_ptr<CRenderHarness> harness;
    std::unique_ptr<CColumnMap> columns;
};

}  // namespace

TEST_F(HeadRendering, MipIsBrightWhereBoneIs)
{
    const SImage image = render(VR_MODE_MIP, 1, BLACK);
    image.save("head_mip_bone_tissues");
    const SRegionStats bone = columns->stats(image, COLUMN_BONE);
    const SRegionStats holder = columns->stats(image, COLUMN_HOLDER);
    const SRegionStats air = columns->stats(image, COLUMN_AIR);
    EXPECT_GT(bone.brightness(), 80.0);
    EXPECT_GT(bone.brightness(), 2 * holder.brightness());
    EXPECT_LT(air.brightness(), 2.0);
    // Grey: the channels agree.
    EXPECT_NEAR(bone.mean(0), bone.mean(2), 3.0);
    // Pixel by pixel the image follows the table's grey of the densest voxel of each
    // column, found here on the CPU.
    const std::uint16_t* table = getLookupTable(1);
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int n = 0;
    for (int v = 0; v < 512; v += 2)
        for (int u = 0; u < 512; u += 2)
        {
            const int entry =
                std::clamp(int((columns->maximum(u, v) + 1500) / 8500.0 * 4096), 0, 4095);
            const double expected = table[4 * entry] / 257.0;
            const double got = image.at(u, v)[0];
            sx += expected, sy += got, sxx += expected * expected, syy += got * got;
            sxy += expected * got;
            ++n;
        }
    const double r = (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    EXPECT_GT(r, 0.9);
}

TEST_F(HeadRendering, XRayShowsTheHead)
{
    const SImage image = render(VR_MODE_XRAY, 3, BLACK);
    image.save("head_xray_enhance_hard");
    const SRegionStats bone = columns->stats(image, COLUMN_BONE);
    const SRegionStats head = columns->stats(image, COLUMN_HEAD);
    const SRegionStats air = columns->stats(image, COLUMN_AIR);
    EXPECT_LT(air.brightness(), 2.0);
    EXPECT_GT(head.brightness(), 15.0);
    EXPECT_GT(bone.brightness(), head.brightness());
    // The table's blue-grey.
    EXPECT_GT(bone.mean(2), bone.mean(0) + 5);
}

TEST_F(HeadRendering, ShadedShowsLitSurfacesOverTheBackground)
{
    const SImage image = render(VR_MODE_SHADED, 5, BLUE_GREY);
    image.save("head_shaded_transparent");
    const SRegionStats head = columns->stats(image, COLUMN_HEAD);
    expectBackgroundOverAir(*columns, image, BLUE_GREY, "shaded");
    // The skin is met, in the table's yellows over the background's blue.
    EXPECT_GT(head.mean(1), head.mean(2) + 20);
    // Shading: the brightness of the head varies with the surfaces' slopes.
    double variance = 0;
    int n = 0;
    for (int v = 0; v < 512; v += 2)
        for (int u = 0; u < 512; u += 2)
            if (columns->is(u, v, COLUMN_HEAD))
            {
                const double d = image.at(u, v)[1] - head.mean(1);
                variance += d * d;
                ++n;
            }
    EXPECT_GT(std::sqrt(variance / n), 10.0);
}

TEST_F(HeadRendering, SurfaceModeDrawsTheBoneOpaque)
{
    const SImage image = render(VR_MODE_SURFACE, 7, BLUE_GREY);
    image.save("head_surface_bone");
    const SRegionStats bone = columns->stats(image, COLUMN_BONE);
    expectBackgroundOverAir(*columns, image, BLUE_GREY, "surface");
    // The bone's beige covers the blue-grey background.
    EXPECT_GT(bone.mean(0), bone.mean(2) + 10);
    EXPECT_GT(bone.mean(0), 100.0);
}

TEST_F(HeadRendering, AdditiveModeIsNotBlack)
{
    // With its two factors left at 0, every sample would take table entry 0 and the
    // image would stay black.
    const SImage image = render(VR_MODE_ADDITIVE, 1, BLACK);
    image.save("head_additive");
    EXPECT_GT(columns->stats(image, COLUMN_BONE).brightness(), 40.0);
    EXPECT_LT(columns->stats(image, COLUMN_AIR).brightness(), 2.0);
}

TEST_F(HeadRendering, EachColourTableColoursItsTissue)
{
    // The panel's pairing of tables and modes; each table's colour where it is
    // meant to show, against the background where the rays meet only air.
    struct SCase
    {
        unsigned table, mode;
        const std::uint8_t* background;
        EColumn where;
        int first, second;  // mean of channel `first` exceeds that of `second`
    };
    const SCase cases[] = {
        {0, VR_MODE_MIP, BLACK, COLUMN_HEAD, 0, 2},           // orange soft tissue
        {1, VR_MODE_MIP, BLACK, COLUMN_BONE, -1, -1},         // grey bone
        {2, VR_MODE_XRAY, BLACK, COLUMN_HEAD, 0, 2},          // brown
        {3, VR_MODE_XRAY, BLACK, COLUMN_BONE, 2, 0},          // blue-grey to white
        {4, VR_MODE_SHADED, BLUE_GREY, COLUMN_HEAD, 1, 0},    // cyan air pockets
        {5, VR_MODE_SHADED, BLUE_GREY, COLUMN_HEAD, 1, 2},    // yellow soft tissue
        {6, VR_MODE_SURFACE, BLUE_GREY, COLUMN_HEAD, 0, -1},  // white skin
        {7, VR_MODE_SURFACE, BLUE_GREY, COLUMN_BONE, 0, 2},   // beige bone
    };
    for (const SCase& c : cases)
    {
        const char* name = getLookupTableName(int(c.table));
        const SImage image = render(c.mode, c.table, c.background);
        image.save(std::string("head_table_") + std::to_string(c.table));
        const SRegionStats s = columns->stats(image, c.where);
        // Table 0 colours from -1500 HU on, air included.
        if (c.table != 0) expectBackgroundOverAir(*columns, image, c.background, name);
        double shown = 0;
        for (int k = 0; k < 3; ++k) shown += std::fabs(s.mean(k) - c.background[k]);
        EXPECT_GT(shown, 30.0) << name << ": the tissue does not show";
        if (c.first >= 0 && c.second >= 0)
        {
            EXPECT_GT(s.mean(c.first), s.mean(c.second) + 5) << name;
        }
        else if (c.first >= 0)
        {
            EXPECT_GT(s.mean(c.first), c.background[c.first] + 50) << name;
        }
        else
        {
            EXPECT_NEAR(s.mean(0), s.mean(2), 3.0) << name;
        }
    }
}

TEST_F(HeadRendering, CuttingPlaneRemovesTheHalfItShould)
{
    // Away from the cut itself: its face is seen edge-on.
    const int left0 = 0, left1 = 240, right0 = 272, right1 = 512;
    renderer.setCuttingPlaneShift(0.0f);
    renderer.setCuttingPlane(1.0f, 0.0f, 0.0f, -0.5f);  // keeps x > 0.5
    const SImage keepRight = render(VR_MODE_SHADED, 5, BLUE_GREY);
    keepRight.save("head_cut_keep_right");
    renderer.setCuttingPlane(-1.0f, 0.0f, 0.0f, 0.5f);  // keeps x < 0.5
    const SImage keepLeft = render(VR_MODE_SHADED, 5, BLUE_GREY);
    keepLeft.save("head_cut_keep_left");
    renderer.setCuttingPlaneShift(0.75f);  // the default: x + 0.25 > 0 everywhere
    const SImage whole = render(VR_MODE_SHADED, 5, BLUE_GREY);

    const double wholeLeft = differenceFrom(whole, BLUE_GREY, left0, left1);
    const double wholeRight = differenceFrom(whole, BLUE_GREY, right0, right1);
    ASSERT_GT(wholeLeft, 1e6);
    ASSERT_GT(wholeRight, 1e6);
    EXPECT_LT(differenceFrom(keepRight, BLUE_GREY, left0, left1), wholeLeft / 100);
    EXPECT_GT(differenceFrom(keepRight, BLUE_GREY, right0, right1), wholeRight * 0.8);
    EXPECT_LT(differenceFrom(keepLeft, BLUE_GREY, right0, right1), wholeRight / 100);
    EXPECT_GT(differenceFrom(keepLeft, BLUE_GREY, left0, left1), wholeLeft * 0.8);
}

TEST_F(HeadRendering, GeometryInFrontHidesTheVolumeByDepth)
{
    const SRenderParameters p = renderer.getParameters();
    const float halfX = p.realSize[0] / 2, halfZ = halfX * p.size[2] / p.size[0] * p.aspectZ;
    // A green slab over the left half of the view, in front of the volume.
    osg::ref_ptr<osg::Geode> front =
        vrtest::makeBox(osg::Vec3(-halfX / 2, -p.realSize[1], 0), osg::Vec3(halfX, 4, 4 * halfZ),
                        osg::Vec4(0, 1, 0, 1));
    harness->root()->addChild(front);
    const SImage image = render(VR_MODE_SURFACE, 7, BLUE_GREY);
    image.save("head_box_in_front");
    int notGreen = 0, volumeOnRight = 0;
    for (int v = 0; v < 512; ++v)
    {
        for (int u = 0; u < 250; ++u)
        {
            const std::uint8_t* q = image.at(u, v);
            notGreen += q[0] > 3 || q[1] < 250 || q[2] > 3;
        }
        for (int u = 262; u < 512; ++u) volumeOnRight += std::abs(image.at(u, v)[2] - 102) > 12;
    }
    EXPECT_EQ(notGreen, 0);
    EXPECT_GT(volumeOnRight, 5000);

    // Behind the volume the slab is covered where the bone is.
    harness->root()->removeChild(front);
    harness->root()->addChild(vrtest::makeBox(osg::Vec3(-halfX / 2, p.realSize[1], 0),
                                              osg::Vec3(halfX, 4, 4 * halfZ),
                                              osg::Vec4(0, 1, 0, 1)));
    const SImage behind = render(VR_MODE_SURFACE, 7, BLUE_GREY);
    behind.save("head_box_behind");
    int slab = 0, covered = 0;
    for (int v = 0; v < 512; ++v)
        for (int u = 0; u < 250; ++u)
        {
            const std::uint8_t* q = behind.at(u, v);
            const bool green = q[0] < 4 && q[1] > 250 && q[2] < 4;
            if (columns->is(u, v, COLUMN_AIR)) slab += green;
            if (columns->is(u, v, COLUMN_BONE)) covered += !green && q[0] > 60;
        }
    EXPECT_GT(slab, 1000);
    EXPECT_GT(covered, 5000);
}

TEST_F(HeadRendering, PreparedGradientsShowWhatGradientsAlongTheRaysShow)
{
    // The gradients prepared with the volume are interpolated where the rays take
    // differences of interpolated densities: the images agree but for small local
    // differences (largest where the surface mode meets the noisy head rest), also
    // at a cut, whose face takes its shading from the damped neighbours. Seen from
    // behind, where the head rest stands between the eye and the skull.
    harness->lookAtVolume(true);
    struct SCase
    {
        const char* name;
        unsigned mode, table;
        bool cut;
        double meanDifference;  // largest mean |difference| of a channel of a pixel
        double blockShare;      // largest share of 16 x 16 blocks whose mean differs by > 16
    };
    const SCase cases[] = {
        {"shaded", VR_MODE_SHADED, 5, false, 2.5, 0.005},
        {"shaded air pockets", VR_MODE_SHADED, 4, false, 2.5, 0.005},
        {"surface skin", VR_MODE_SURFACE, 6, false, 7.0, 0.06},
        {"surface bone", VR_MODE_SURFACE, 7, false, 5.0, 0.01},
        {"shaded cut", VR_MODE_SHADED, 5, true, 2.5, 0.005},
        {"surface cut", VR_MODE_SURFACE, 7, true, 5.0, 0.01},
    };
    constexpr int BLOCK = 16;
    for (const SCase& c : cases)
    {
        renderer.setCuttingPlaneShift(c.cut ? 0.0f : 0.75f);
        renderer.setCuttingPlane(1.0f, 0.0f, 0.0f, -0.5f);
        renderer.setPrecomputedGradients(false);
        const SImage alongRays = render(c.mode, c.table, BLUE_GREY);
        renderer.setPrecomputedGradients(true);
        const SImage prepared = render(c.mode, c.table, BLUE_GREY);
        prepared.save(std::string("head_prepared_gradients_") + c.name);
        alongRays.save(std::string("head_along_rays_") + c.name);

        double sum = 0;
        int different = 0;
        const int blocks = 512 / BLOCK;
        std::vector<double> blockDifference(std::size_t(blocks) * blocks * 3, 0.0);
        for (int v = 0; v < 512; ++v)
            for (int u = 0; u < 512; ++u)
            {
                bool differs = false;
                for (int k = 0; k < 3; ++k)
                {
                    const int d = prepared.at(u, v)[k] - alongRays.at(u, v)[k];
                    sum += std::abs(d);
                    differs = differs || d != 0;
                    blockDifference[(std::size_t(v / BLOCK) * blocks + u / BLOCK) * 3 + k] += d;
                }
                different += differs;
            }
        int differentBlocks = 0;
        for (std::size_t b = 0; b < blockDifference.size(); b += 3)
        {
            bool differs = false;
            for (int k = 0; k < 3; ++k)
                differs = differs || std::fabs(blockDifference[b + k]) / (BLOCK * BLOCK) > 16;
            differentBlocks += differs;
        }
        EXPECT_LT(sum / prepared.rgb.size(), c.meanDifference) << c.name;
        EXPECT_LE(differentBlocks, c.blockShare * blocks * blocks) << c.name;
        // Both ways were drawn, and the volume shows.
        EXPECT_GT(different, 0) << c.name;
        EXPECT_GT(differenceFrom(prepared, BLUE_GREY, 0, 512), 1e6) << c.name;
    }
}
