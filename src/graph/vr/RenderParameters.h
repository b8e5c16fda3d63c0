#pragma once

#include <cstdint>

namespace QsVR
{
//! Rendering modes; the panel offers all but the additive one.
enum ERenderingMode : unsigned
{
    VR_MODE_XRAY = 0,
    VR_MODE_MIP = 1,
    VR_MODE_SHADED = 2,
    VR_MODE_ADDITIVE = 3,
    VR_MODE_SURFACE = 4,
    VR_MODE_COUNT = 5
};

constexpr int QUALITY_LEVELS = 4;

//! The renderer's parameter block, copied whole at each frame.
struct SRenderParameters
{
    std::int32_t size[3] = {32, 32, 32};        //!< prepared voxel counts
    float voxelSize[3] = {1.0f, 1.0f, 1.0f};    //!< prepared voxel size (mm)
    float realSize[3] = {32.0f, 32.0f, 32.0f};  //!< source voxel count x voxel size (mm)
    float aspectY = 1.0f;                       //!< prepared voxel size y / x
    float aspectZ = 1.0f;                       //!< prepared voxel size z / x
    float inputGain = 1.0f;
    float inputOffset = 0.0f;
    float imageGain = 1.0f;    //!< contrast
    float imageOffset = 0.0f;  //!< brightness
    float surfaceScale = 15.0f;
    float surfaceExponent = 2.0f;
    float textureSampling = 0.5f;                //!< ray step in voxels
    float plane[4] = {1.0f, 0.0f, 0.0f, -0.5f};  //!< cutting plane in texture space
    float planeShift = 0.75f;                    //!< added to the plane's d
    std::int32_t quality = 1;                    //!< 0-3
    std::int32_t renderLimit = 256;              //!< longer side of the ray-cast image
    std::int32_t mode = VR_MODE_SURFACE;         //!< ERenderingMode
    std::int32_t lookupTable = 7;                //!< 0-7
};
static_assert(sizeof(SRenderParameters) == 27 * 4, "27 four-byte fields");

//! What a quality level sets.
struct SQuality
{
    float downsampling;     //!< factor on each axis of the prepared volume
    float textureSampling;  //!< ray step in voxels
    int renderLimit;        //!< longer side of the ray-cast image
    int interactiveLimit;   //!< the same while the user drags the view
    float interactiveStep;  //!< ray step while the user drags the view
};

constexpr SQuality QUALITY_TABLE[QUALITY_LEVELS] = {
    {0.25f, 0.5f, 128, 128, 0.75f},
    {0.25f, 0.5f, 256, 128, 0.75f},
    {0.5f, 0.5f, 512, 256, 0.75f},
    {1.0f, 0.5f, 1024, 256, 0.75f},
};

//! Size of the ray-cast image for a viewport: the longer side at most `limit`,
//! the aspect kept. Zero for an empty viewport.
struct SRenderSize
{
    int width = 0;
    int height = 0;
};
SRenderSize computeRenderSize(int limit, int viewportWidth, int viewportHeight);

//! Layout of the prepared (texture) volume for a source volume and a downsampling
//! factor. Sizes are even and at least 2; a source with fewer than 2 voxels on an
//! axis cannot be rendered (valid false).
struct SPreparedGeometry
{
    bool valid = false;
    int size[3] = {0, 0, 0};
    float voxelSize[3] = {0.0f, 0.0f, 0.0f};
    float aspectY = 1.0f;
    float aspectZ = 1.0f;
};
SPreparedGeometry computePreparedGeometry(const int sourceSize[3], const double voxelSize[3],
                                          float downsampling);

//! What one 3D texture may hold on the graphics card; zero fields are not known.
struct STextureLimits
{
    int maxSize = 0;             //!< voxels along any axis
    std::uint64_t maxBytes = 0;  //!< bytes of the volume texture
};
//! Field by field the tighter of two limits (a zero field limits nothing).
STextureLimits tighterLimits(const STextureLimits& a, const STextureLimits& b);
//! Bytes of the volume texture of a prepared geometry (16 bits a voxel).
std::uint64_t textureBytes(const SPreparedGeometry& g);
bool textureFits(const SPreparedGeometry& g, const STextureLimits& limits);
//! The highest quality level up to `wanted` whose prepared volume fits the limits;
//! -1 when none does.
int fittingQuality(const int sourceSize[3], const double voxelSize[3], int wanted,
                   const STextureLimits& limits);

//! Densities are stored in the texture mapped linearly from [-1500, 7000] HU onto
//! [0, 65535]; values outside clamp to the ends.
constexpr int DENSITY_MIN = -1500;
constexpr int DENSITY_MAX = 7000;
std::uint16_t densityToTexel(int hu);

//! A gradient component in texture units (the difference of two texture values, so
//! within [-1, 1]) stored as 16 bits: 32768 is 0, 32768 +- 32767 is +-1.
constexpr float GRADIENT_ZERO = 32768.0f;
constexpr float GRADIENT_SCALE = 32767.0f;
std::uint16_t encodeGradient(float g);

}  // namespace QsVR
