#pragma once

#include "base/Object.h"
#include "data/storage/EntryFlags.h"
#include "image/Image.h"
#include "image/PixelTypes.h"

#include <osg/Image>
#include <osg/Texture2D>
#include <osg/ref_ptr>

#include <cstdint>
#include <vector>

namespace data
{
class CDataStorage;
class CDensityData;

//! The four in-plane corners and weights of a trilinear interpolation at
//! (x, y, z) for a whole z: the two weights along z are 1 and 0, so the four
//! corners of the next plane add exactly nothing.
struct SPlaneInterpolation
{
    //! y * row stride + x of the lower corner.
    int offset = 0;
    //! Weights of (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1), each wx * wy.
    double weight[4] = {0, 0, 0, 0};

    //! Position in voxels, x and y not negative.
    SPlaneInterpolation(double x, double y, int rowStride);
    SPlaneInterpolation() = default;
};

//! Read access to one plane of a density volume, margins included: a pointer
//! straight into the storage when the plane lies in one storage part.
class CDensityPlane
{
public:
    CDensityPlane(const CDensityData& volume, int z);

    //! The voxel at offset y * row stride + x from voxel (0, 0) of the plane.
    short operator[](int offset) const { return m_direct ? m_direct[offset] : voxel(offset); }
    //! Equals CVolume::interpolate(x, y, z) at the position the interpolation was made for.
    short interpolate(const SPlaneInterpolation& p, int rowStride) const
    {
        const int o = p.offset;
        const double v0 = (*this)[o], v1 = (*this)[o + 1];
        const double v2 = (*this)[o + rowStride], v3 = (*this)[o + rowStride + 1];
        const int sum = static_cast<int>(v0 * p.weight[0]) + static_cast<int>(v1 * p.weight[1]) +
                        static_cast<int>(v2 * p.weight[2]) + static_cast<int>(v3 * p.weight[3]);
        return static_cast<short>(sum);
    }

private:
    short voxel(int offset) const;

    const CDensityData& m_volume;
    int m_origin = 0;
    const short* m_direct = nullptr;
};

//! Writes over blended onto under: a = over's alpha / 255, each channel (alpha
//! too) the truncation of a * over + (1 - a) * under.
void blendColor(tvk::img::CRGBPixel& out, const tvk::img::CRGBPixel& over,
                const tvk::img::CRGBPixel& under);

//! Base of every slice image: the cut as densities, region labels and RGBA
//! colours, and the OSG image and texture through which the views show it.
//! The colour image is a power-of-two square with the cut in its lower-left
//! corner; the texture scales say how much of it the cut covers.
class CSlice : public tvk::base::CObject
{
public:
    using tDensityImage = tvk::img::CImage<short, tvk::base::CRefData<short>>;
    using tRegionImage = tvk::img::CImage<unsigned short, tvk::base::CRefData<unsigned short>>;
    using tColorImage =
        tvk::img::CImage<tvk::img::CRGBPixel, tvk::base::CRefData<tvk::img::CRGBPixel>>;

    //! Density of the reset images.
    static constexpr short BACKGROUND = -1500;
    //! Opaque black and white as 32-bit words.
    static constexpr std::uint32_t BLACK = 0xff000000u;
    static constexpr std::uint32_t WHITE = 0xffffffffu;

    CSlice();
    ~CSlice() override;
    CSlice(const CSlice&) = delete;
    CSlice& operator=(const CSlice&) = delete;

    virtual void update(const CEntryChanges& changes) = 0;
    //! 64 x 64 images of -1500, labels 64036 and opaque black; texture set up afresh.
    virtual void reset();

    //! Linear filters, clamped wrap, no mipmaps, no resizing of non-power-of-two images.
    void initTexture();
    //! Marks the OSG image dirty; with reload hands it the colour buffer again first.
    void updateTexture(bool reload);
    //! Colours the cut by the density window (entry 10) and, when the region
    //! image matches the cut, the region colouring (entry 502). True when the
    //! colour image was re-created.
    bool colorize(bool force);
    //! Colours the cut in grey, contrast from the mean and spread of the pixels
    //! that differ from pixel (0, 0). True when the colour image was re-created.
    bool colorizeAutoContrast(bool force);
    //! As colorizeAutoContrast(false) when only rows y0 <= y < y1 of the cut changed since
    //! the last auto-contrast colouring: the other rows' sums and colours are kept when that
    //! colouring had the same cut size and pixel (0, 0); otherwise every row is done.
    bool colorizeAutoContrastRows(int y0, int y1);

    const tDensityImage& getDensityImage() const { return m_densityImage; }
    const tRegionImage& getRegionImage() const { return m_regionImage; }
    const tColorImage& getColorImage() const { return m_colorImage; }
    osg::Image* getImage() const { return m_image.get(); }
    osg::Texture2D* getTexture() const { return m_texture.get(); }
    float getTextureScaleS() const { return m_textureScaleS; }
    float getTextureScaleT() const { return m_textureScaleT; }

protected:
    //! Makes the colour image p x p (p the power of two >= 16 covering the cut);
    //! answers whether it was forced or needed a new buffer.
    bool recreateColorImage(bool force);
    //! The storage the slice reads its inputs from.
    static CDataStorage& storage();

    tDensityImage m_densityImage;
    tRegionImage m_regionImage;
    tColorImage m_colorImage;
    osg::ref_ptr<osg::Image> m_image;
    osg::ref_ptr<osg::Texture2D> m_texture;
    float m_textureScaleS = 1.0f;
    float m_textureScaleT = 1.0f;

private:
    void resetSlice();
    //! The auto-contrast colouring, of rows y0 <= y < y1 only where it may (y1 < 0: all).
    bool colorizeAutoContrastIn(bool force, int y0, int y1);
    //! The colour word of every 16-bit density under the current density window.
    const std::uint32_t* densityLookup();

    struct SLookupKey
    {
        int version = -1;
        int centre = 0;
        int width = 0;
        const void* coloring = nullptr;
        bool operator==(const SLookupKey& o) const
        {
            return version == o.version && centre == o.centre && width == o.width &&
                   coloring == o.coloring;
        }
    };
    std::vector<std::uint32_t> m_densityLut;
    SLookupKey m_lutKey;
    // Per region colour and density byte, the blended byte of each channel.
    std::vector<tvk::img::CRGBPixel> m_blendColors;
    std::vector<std::uint8_t> m_blended;
    std::vector<char> m_opaque;
    // The grey ramp of an auto-contrast colouring.
    struct SAutoContrastKey
    {
        short low = 0;
        short high = -1;
        double divisor = 0.0;
        bool operator==(const SAutoContrastKey& o) const
        {
            return low == o.low && high == o.high && divisor == o.divisor;
        }
    };
    // Per row of the last auto-contrast colouring: the pixels unlike pixel (0, 0),
    // their sum and the sum of their squares; and the ramp its colours were mapped by
    // (mapped is false once another colouring wrote the buffer).
    struct SAutoContrastRows
    {
        std::vector<long long> n, sum, squares;
        int w = -1;
        int h = -1;
        short corner = 0;
        bool mapped = false;
        SAutoContrastKey key;
    };
    SAutoContrastRows m_autoRows;
    // Size of the cut whose outside was last cleared in the present colour buffer.
    int m_clearedWidth = -1;
    int m_clearedHeight = -1;

    // A draw thread may still be uploading the buffer the OSG image pointed at
    // before the last re-creation: it stays alive until the next re-creation.
    tColorImage m_retiredColor;
};

}  // namespace data
