/*
 * Turns renderer settings into concrete numbers: the ray-cast image size for a viewport, the
 * even-sized layout of the downsampled texture volume, whether that texture fits the card's
 * limits, and the 16-bit encodings of density and gradient. fittingQuality computes the layout for
 * each QUALITY_TABLE level from the wanted one downwards until textureFits accepts one.
 */
#include "graph/vr/RenderParameters.h"

#include <algorithm>
#include <cmath>

namespace QsVR
{
SRenderSize computeRenderSize(int limit, int viewportWidth, int viewportHeight)
{
    SRenderSize size;
    if (viewportWidth <= 0 || viewportHeight <= 0 || limit <= 0) return size;
    const float w = static_cast<float>(viewportWidth);
    const float h = static_cast<float>(viewportHeight);
    if (h < w)
    {
        size.width = std::min(limit, viewportWidth);
        // Example: limit 256 on a 1000 x 500 viewport gives width 256 and height 256 * 0.5 + 0.5 =
        // 128.5, truncated to 128; the + 0.5 rounds to nearest.
        size.height = static_cast<int>(static_cast<float>(size.width * (h / w)) + 0.5f);
    }
    else
    {
        size.height = std::min(limit, viewportHeight);
        size.width = static_cast<int>(static_cast<float>(size.height * (w / h)) + 0.5f);
    }
    // A very flat viewport must still give a drawable target.
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    return size;
}

SPreparedGeometry computePreparedGeometry(const int sourceSize[3], const double voxelSize[3],
                                          float downsampling)
{
    SPreparedGeometry g;
    for (int a = 0; a < 3; ++a)
    {
        if (sourceSize[a] < 2) return g;
        int n = sourceSize[a];
        float voxel = static_cast<float>(voxelSize[a]);
        if (downsampling < 1.0f)
        {
            // Example: 301 voxels of 0.5 mm at factor 0.25 give 75.25 + 0.5, truncated to 75
            // samples of 2 mm; n &= ~1 below then makes it 74.
            n = static_cast<int>(static_cast<float>(n * downsampling) + 0.5f);
            voxel *= static_cast<float>(1.0 / downsampling);
        }
        n &= ~1;
        if (n < 2)
        {
            // Too few samples left on this axis: keep two, spaced over the source's extent.
            n = 2;
            // The two samples then sit on the source's first and last voxel, so their spacing is
            // the whole extent between them.
            voxel = static_cast<float>(voxelSize[a] * (sourceSize[a] - 1));
        }
        g.size[a] = n;
        g.voxelSize[a] = voxel;
    }
    g.aspectY = g.voxelSize[1] / g.voxelSize[0];
    g.aspectZ = g.voxelSize[2] / g.voxelSize[0];
    g.valid = true;
    return g;
}

STextureLimits tighterLimits(const STextureLimits& a, const STextureLimits& b)
{
    const auto tighter = [](auto x, auto y) { return x == 0 ? y : y == 0 ? x : std::min(x, y); };
    STextureLimits t;
    t.maxSize = tighter(a.maxSize, b.maxSize);
    t.maxBytes = tighter(a.maxBytes, b.maxBytes);
    return t;
}

std::uint64_t textureBytes(const SPreparedGeometry& g)
{
    // Widened before multiplying: 1024^3 voxels at 2 bytes is 2^31, past the range of int.
    return std::uint64_t(g.size[0]) * std::uint64_t(g.size[1]) * std::uint64_t(g.size[2]) * 2u;
}

bool textureFits(const SPreparedGeometry& g, const STextureLimits& limits)
{
    if (limits.maxSize > 0)
        for (int a = 0; a < 3; ++a)
            if (g.size[a] > limits.maxSize) return false;
    return limits.maxBytes == 0 || textureBytes(g) <= limits.maxBytes;
}

int fittingQuality(const int sourceSize[3], const double voxelSize[3], int wanted,
                   const STextureLimits& limits)
{
    // A negative wanted level skips the loop and gives -1.
    for (int level = std::min(wanted, QUALITY_LEVELS - 1); level >= 0; --level)
    {
        const SPreparedGeometry g =
            computePreparedGeometry(sourceSize, voxelSize, QUALITY_TABLE[level].downsampling);
        if (g.valid && textureFits(g, limits)) return level;
    }
    return -1;
}

std::uint16_t densityToTexel(int hu)
{
    // Example: -1500 HU gives 0, 0 HU gives floor(1500 * 65536 / 8500) = 11565, and 7000 HU gives
    // 65536, which is clamped to 65535.
    static const double scale = static_cast<float>(65536.0 / (DENSITY_MAX - DENSITY_MIN));
    const double v = std::floor((static_cast<double>(hu) - DENSITY_MIN) * scale);
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

std::uint16_t encodeGradient(float g)
{
    // Clamped before rounding, so the result stays within 1..65535: g = 0 gives 32768, g = 1 gives
    // 65535 and g = -1 gives 1.
    const float v = std::nearbyint(GRADIENT_ZERO + std::clamp(g, -1.0f, 1.0f) * GRADIENT_SCALE);
    return static_cast<std::uint16_t>(v);
}

}  // namespace QsVR
