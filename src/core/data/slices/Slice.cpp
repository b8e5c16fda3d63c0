#include "data/slices/Slice.h"

#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/storage/ObjectPtr.h"
#include "data/coloring/RegionColoring.h"
#include "data/slices/SliceParallel.h"
#include "data/storage/Storage.h"

#include <osg/GL>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace data
{
namespace
{
using tvk::img::CRGBPixel;

std::uint32_t toWord(const CColor4ub& c)
{
    std::uint32_t w;
    static_assert(sizeof(CColor4ub) == 4, "a byte colour is four RGBA bytes");
    std::memcpy(&w, &c, 4);
    return w;
}

CRGBPixel toPixel(const CColor4ub& c) { return CRGBPixel(c.r, c.g, c.b, c.a); }

// Every 16-bit density mapped to its colour word, so that colouring is one load per pixel.
void buildDensityLookup(const CDensityWindow& window, std::vector<std::uint32_t>& lut)
{
    lut.resize(65536);
    const std::uint32_t below = toWord(window.getBelowColor());
    const std::uint32_t above = toWord(window.getAboveColor());
    const auto& table = window.getTable();
    for (int d = -32768; d < 32768; ++d)
    {
        const int i = d - CDensityWindow::MIN_DENSITY;
        std::uint32_t w;
        if (i < 0)
            w = below;
        else if (i >= static_cast<int>(table.size()))
            w = above;
        else
            w = toWord(table[i]);
        lut[static_cast<std::uint16_t>(d)] = w;
    }
}

// Below this many pixels a cut is coloured on the calling thread: waking a team
// costs more than the work, above all on a busy machine.
constexpr long long PARALLEL_PIXELS = 1 << 20;
constexpr long long PARALLEL_BAND_PIXELS = 1 << 17;

// Rows per chunk of a cut w pixels wide: about 16384 pixels, enough to pay for a hand-over.
int rowGrain(int w) { return std::max(1, 16384 / std::max(1, w)); }

void storeWord(CRGBPixel* out, std::uint32_t word)
{
    std::memcpy(static_cast<void*>(out), &word, 4);
}

// Every pixel of rows first <= y < last of the cut (all rows without them) through a
// 16-bit lookup table into the colour image.
void mapRows(const CSlice::tDensityImage& in, const std::uint32_t* lut, CSlice::tColorImage& out,
             int first = 0, int last = -1)
{
    const int w = in.getXSize();
    if (last < 0) last = in.getYSize();
    // A band of rows coloured again after a partial cut is small: the helpers woken
    // for it would cost more than they save.
    const bool band = last - first < in.getYSize();
    const bool small = static_cast<long long>(last - first) * w < PARALLEL_BAND_PIXELS;
    parallelChunks(last - first, band && small ? std::max(1, last - first) : rowGrain(w),
                   [&](int y0, int y1)
                   {
                       for (int y = first + y0; y < first + y1; ++y)
                       {
                           const short* d = in.getPtr(0, y);
                           CRGBPixel* o = out.getPtr(0, y);
                           for (int x = 0; x < w; ++x)
                               storeWord(o + x, lut[static_cast<std::uint16_t>(d[x])]);
                       }
                   });
}
}  // namespace

SPlaneInterpolation::SPlaneInterpolation(double x, double y, int rowStride)
{
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    const double fx = x - ix, fy = y - iy;
    const double wx[2] = {1.0 - fx, fx};
    const double wy[2] = {1.0 - fy, fy};
    offset = iy * rowStride + ix;
    // The same products, in the same order, as the volume's own interpolation (times 1.0 along z).
    for (int c = 0; c < 4; ++c) weight[c] = wx[c & 1] * wy[c >> 1] * 1.0;
}

CDensityPlane::CDensityPlane(const CDensityData& volume, int z) : m_volume(volume)
{
    m_origin = volume.getIdx(0, 0, z);
    const int m = volume.getMargin();
    const int first = volume.getIdx(-m, -m, z);
    const int last = volume.getIdx(volume.getXSize() + m - 1, volume.getYSize() + m - 1, z);
    if (CDensityData::tStorage::samePart(first, last))
    {
        int run = 0;
        m_direct = volume.getStorage().getRun(m_origin, run);
    }
}

short CDensityPlane::voxel(int offset) const { return m_volume.getStorage().at(m_origin + offset); }

void blendColor(CRGBPixel& out, const CRGBPixel& over, const CRGBPixel& under)
{
    const double a = over.a * 0.00392156862745098;
    const double b = 1.0 - a;
    out.r = static_cast<std::uint8_t>(a * over.r + b * under.r);
    out.g = static_cast<std::uint8_t>(a * over.g + b * under.g);
    out.b = static_cast<std::uint8_t>(a * over.b + b * under.b);
    out.a = static_cast<std::uint8_t>(a * over.a + b * under.a);
}

CSlice::CSlice()
    : m_densityImage(64, 64, 0),
      m_regionImage(64, 64, 0),
      m_colorImage(64, 64, 0),
      m_image(new osg::Image),
      m_texture(new osg::Texture2D)
{
    resetSlice();
}

CSlice::~CSlice()
{
    m_texture = nullptr;
    m_image = nullptr;
}

CDataStorage& CSlice::storage() { return *CDataStorage::getInstance(); }

void CSlice::reset() { resetSlice(); }

void CSlice::resetSlice()
{
    m_autoRows = SAutoContrastRows();
    m_densityImage.resize(64, 64, 0);
    m_regionImage.resize(64, 64, 0);
    // The colour buffer may be in the OSG image's hands: replace, never resize in place.
    m_retiredColor.getStorage().makeRef(m_colorImage.getStorage());
    m_colorImage.getStorage().release();
    m_colorImage.resize(64, 64, 0);
    m_densityImage.fill(BACKGROUND);
    m_regionImage.fill(static_cast<unsigned short>(BACKGROUND));
    m_colorImage.fill(CRGBPixel(0, 0, 0, 255));
    m_clearedWidth = m_clearedHeight = -1;
    m_texture->setDataVariance(osg::Object::DYNAMIC);
    m_texture->setImage(m_image.get());
    m_textureScaleS = 1.0f;
    m_textureScaleT = 1.0f;
    initTexture();
    updateTexture(true);
}

void CSlice::initTexture()
{
    m_texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR);
    m_texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
    m_texture->setWrap(osg::Texture::WRAP_S, osg::Texture::CLAMP);
    m_texture->setWrap(osg::Texture::WRAP_T, osg::Texture::CLAMP);
    m_texture->setUseHardwareMipMapGeneration(false);
    m_texture->setMaxAnisotropy(1.0f);
    m_texture->setResizeNonPowerOfTwoHint(false);
}

void CSlice::updateTexture(bool reload)
{
    if (reload)
    {
        const int p = m_colorImage.getXSize();
        m_image->setImage(p, m_colorImage.getYSize(), 1, 4, GL_RGBA, GL_UNSIGNED_BYTE,
                          reinterpret_cast<unsigned char*>(m_colorImage.getPtr(0, 0)),
                          osg::Image::NO_DELETE, 1);
        m_image->dirty();
        m_texture->dirtyTextureObject();
        m_texture->dirtyTextureParameters();
        return;
    }
    m_image->dirty();
}

bool CSlice::recreateColorImage(bool force)
{
    const int w = m_densityImage.getXSize();
    const int h = m_densityImage.getYSize();
    if (!force && w == m_colorImage.getXSize() && h == m_colorImage.getYSize()) return force;
    int p = 16;
    while (p < std::max(w, h)) p *= 2;
    m_textureScaleS = static_cast<float>(w * (1.0 / p));
    m_textureScaleT = static_cast<float>(h * (1.0 / p));
    // Only a new buffer needs a new texture; the same one is loaded again in place.
    bool replaced = force;
    if (p != m_colorImage.getXSize() || p != m_colorImage.getYSize())
    {
        replaced = true;
        // Keep the old buffer for the draw thread; the new image gets a block of its own.
        m_retiredColor.getStorage().makeRef(m_colorImage.getStorage());
        m_colorImage.getStorage().release();
        m_colorImage.resize(p, p, 0);
        m_clearedWidth = m_clearedHeight = -1;
    }
    // A cut that is not a power-of-two square comes here on every colouring: the
    // buffer of the right size is cleared in place rather than allocated afresh,
    // and only where the colouring that follows does not write.
    if (w != m_clearedWidth || h != m_clearedHeight)
    {
        const CRGBPixel black(0, 0, 0, 255);
        for (int y = 0; y < p; ++y)
        {
            CRGBPixel* row = m_colorImage.getPtr(0, y);
            std::fill(row + (y < h ? w : 0), row + p, black);
        }
        // The colourings write inside the cut only: outside it stays black.
        m_clearedWidth = w;
        m_clearedHeight = h;
    }
    return replaced;
}

const std::uint32_t* CSlice::densityLookup()
{
    CObjectPtr<CDensityWindow> window(storage().getEntry(Storage::DensityWindow, ENTRY_READ));
    // Rebuilt only when the window changed: 65536 entries cost more than colouring a cut.
    const SLookupKey key{window.getEntry()->getVersion(), window->getWindow().centre,
                         window->getWindow().width, window->getColoring()};
    if (m_densityLut.empty() || !(key == m_lutKey))
    {
        buildDensityLookup(*window, m_densityLut);
        m_lutKey = key;
    }
    return m_densityLut.data();
}

bool CSlice::colorize(bool force)
{
    m_autoRows.mapped = false;
    const bool recreated = recreateColorImage(force);
    const std::uint32_t* colors = densityLookup();

    const int w = m_densityImage.getXSize();
    const int h = m_densityImage.getYSize();
    const bool regions = m_regionImage.getXSize() == w && m_regionImage.getYSize() == h && w > 0;
    if (!regions)
    {
        mapRows(m_densityImage, colors, m_colorImage);
        return recreated;
    }

    CObjectPtr<CRegionColoring> coloring(storage().getEntry(Storage::RegionColoring, ENTRY_READ));
    // Per label of the table and per channel, the blended byte of every density
    // byte: blending is then four loads. Labels whose colour is transparent keep
    // the density colour as it is.
    const int n = std::max(0, coloring->getColorTable().getSize());
    std::vector<CRGBPixel> overs(static_cast<std::size_t>(n));
    for (int label = 0; label < n; ++label)
    {
        CColor4ub c;
        overs[label] = toPixel(coloring->getColor(c, static_cast<short>(label)));
    }
    if (overs != m_blendColors)
    {
        m_blendColors = overs;
        m_blended.assign(static_cast<std::size_t>(n) * 1024, 0);
        m_opaque.assign(static_cast<std::size_t>(n), 0);
        for (int label = 0; label < n; ++label)
        {
            const CRGBPixel& over = overs[label];
            if (over.a == 0) continue;
            m_opaque[label] = 1;
            std::uint8_t* table = &m_blended[static_cast<std::size_t>(label) * 1024];
            for (int u = 0; u < 256; ++u)
            {
                CRGBPixel out;
                const auto b = static_cast<std::uint8_t>(u);
                blendColor(out, over, CRGBPixel(b, b, b, b));
                table[u] = out.r, table[256 + u] = out.g, table[512 + u] = out.b,
                table[768 + u] = out.a;
            }
        }
    }
    const std::vector<std::uint8_t>& blended = m_blended;
    const std::vector<char>& opaque = m_opaque;
    const CRegionColoring& func = *coloring;
    parallelChunks(h, rowGrain(w),
                   [&](int y0, int y1)
                   {
                       for (int y = y0; y < y1; ++y)
                       {
                           const short* d = m_densityImage.getPtr(0, y);
                           const unsigned short* r = m_regionImage.getPtr(0, y);
                           CRGBPixel* out = m_colorImage.getPtr(0, y);
                           for (int x = 0; x < w; ++x)
                           {
                               const std::uint32_t under = colors[static_cast<std::uint16_t>(d[x])];
                               const short label = static_cast<short>(r[x]);
                               if (label >= 0 && label < n)
                               {
                                   if (!opaque[label])
                                   {
                                       storeWord(out + x, under);
                                       continue;
                                   }
                                   const std::uint8_t* table =
                                       &blended[static_cast<std::size_t>(label) * 1024];
                                   out[x] = CRGBPixel(table[under & 0xff],
                                                      table[256 + ((under >> 8) & 0xff)],
                                                      table[512 + ((under >> 16) & 0xff)],
                                                      table[768 + (under >> 24)]);
                                   continue;
                               }
                               CColor4ub k;
                               const CRGBPixel over = toPixel(func.getColor(k, label));
                               CRGBPixel u;
                               std::memcpy(static_cast<void*>(&u), &under, 4);
                               blendColor(out[x], over, u);
                           }
                       }
                   });
    return recreated;
}

bool CSlice::colorizeAutoContrast(bool force) { return colorizeAutoContrastIn(force, 0, -1); }

bool CSlice::colorizeAutoContrastRows(int y0, int y1)
{
    return colorizeAutoContrastIn(false, y0, std::max(y0, y1));
}

bool CSlice::colorizeAutoContrastIn(bool force, int y0, int y1)
{
    const bool recreated = recreateColorImage(force);
    const int w = m_densityImage.getXSize();
    const int h = m_densityImage.getYSize();
    if (w <= 0 || h <= 0) return recreated;

    const short r = m_densityImage.get(0, 0);
    SAutoContrastRows& rows = m_autoRows;
    const bool reuse = y1 >= 0 && !recreated && rows.w == w && rows.h == h && rows.corner == r &&
                       rows.n.size() == static_cast<std::size_t>(h);
    if (!reuse)
    {
        y0 = 0;
        y1 = h;
        rows.mapped = false;
        rows.n.assign(static_cast<std::size_t>(h), 0);
        rows.sum.assign(static_cast<std::size_t>(h), 0);
        rows.squares.assign(static_cast<std::size_t>(h), 0);
        rows.w = w;
        rows.h = h;
        rows.corner = r;
    }
    y0 = std::clamp(y0, 0, h);
    y1 = std::clamp(y1, y0, h);
#pragma omp parallel for schedule(static) if (static_cast <long long>(w) * (y1 - y0) >= \
                                              PARALLEL_PIXELS)
    for (int y = y0; y < y1; ++y)
    {
        const short* d = m_densityImage.getPtr(0, y);
        long long rowN = 0, rowSum = 0, rowSquares = 0;
        for (int x = 0; x < w; ++x)
        {
            const int v = d[x];
            if (v == r) continue;
            ++rowN;
            rowSum += v;
            rowSquares += static_cast<long long>(v) * v;
        }
        rows.n[y] = rowN;
        rows.sum[y] = rowSum;
        rows.squares[y] = rowSquares;
    }
    // Integer sums are exact; they equal the double-precision sums of the definition.
    long long n = 0, sum = 0;
    double squares = 0.0;
    for (int y = 0; y < h; ++y)
    {
        n += rows.n[y];
        sum += rows.sum[y];
        squares += static_cast<double>(rows.squares[y]);
    }
    double mean = 0.0, sd = 0.0;
    if (n > 0)
    {
        mean = static_cast<double>(sum) / n;
        const double variance = squares / n - mean * mean;
        sd = std::sqrt(std::max(variance, 0.0));
    }
    const double g = 1.5 * sd + 0.001;
    const short low = static_cast<short>(static_cast<int>(mean - g));
    const short high = static_cast<short>(static_cast<int>(mean + g));
    const double divisor = 2.0 * g + 0.001;

    // One grey word per 16-bit value; only the values between low and high need the formula.
    static thread_local std::vector<std::uint32_t> lut;
    static thread_local SAutoContrastKey lutKey;
    const SAutoContrastKey key{low, high, divisor};
    if (lut.size() != 65536 || !(lutKey == key))
    {
        lut.resize(65536);
        for (int v = -32768; v < 32768; ++v)
        {
            std::uint32_t word;
            if (v <= low)
                word = BLACK;
            else if (v >= high)
                word = WHITE;
            else
            {
                const std::uint32_t k = static_cast<std::uint32_t>(
                                            static_cast<long long>((v - low) * 255.0 / divisor)) &
                                        0xffu;
                word = 0xff000000u | (k << 16) | (k << 8) | k;
            }
            lut[static_cast<std::uint16_t>(v)] = word;
        }
        lutKey = key;
    }
    // Rows mapped by the same grey ramp and not changed since keep their colours.
    if (rows.mapped && rows.key == key)
        mapRows(m_densityImage, lut.data(), m_colorImage, y0, y1);
    else
        mapRows(m_densityImage, lut.data(), m_colorImage);
    rows.mapped = true;
    rows.key = key;
    return recreated;
}

}  // namespace data
