/*
 * Holds the GLSL 1.10 sources of the volume renderer as string constants, pasted together from
 * preprocessor fragments when this file compiles. Pass 1 stores, per pixel, the texture coordinate
 * and untransformed position of the proxy surface drawn there. Each ray program then marches from
 * its own front-face fragment to that stored exit point through the 3D texture, stopping where the
 * scene's depth is nearer. It writes a colour plus a second value, whose red is a depth and whose
 * green is an opacity. The upsampling program filters that small image up with a Lanczos-2 kernel
 * and writes the red as fragment depth. Fragments must be pasted in declaration order, because
 * GLSL needs a name declared before it is used.
 */
#include "graph/vr/Shaders.h"

namespace QsVR::shaders
{
namespace
{
// Lets the ray and upsampling programs use Cg-style half types and saturate: unless the compiler
// defines __GLSL_CG_DATA_TYPES, halfN becomes vecN and saturate(x) becomes a clamp to [0, 1]. The
// macro carries its own #version, so it must come first in any program that uses it; VERTEX and
// PASS1_FRAGMENT write #version themselves and use neither.
#define QSVR_PREAMBLE                          \
    "#version 110\n"                           \
    "#ifndef __GLSL_CG_DATA_TYPES\n"           \
    "#define half4 vec4\n"                     \
    "#define half3 vec3\n"                     \
    "#define half2 vec2\n"                     \
    "#define half float\n"                     \
    "#define saturate(x) clamp(x, 0.0, 1.0)\n" \
    "#endif\n"

// Inputs and helpers every ray program shares. The ray runs in texture space from
// the front face (this fragment) to the back face written by pass 1.
#define QSVR_RAY_COMMON                                                         \
    "uniform sampler3D t3D;\n"                                                  \
    "uniform sampler1D LookUp;\n"                                               \
    "uniform sampler2D Osr;\n"                                                  \
    "uniform sampler2D OsrWC;\n"                                                \
    "uniform sampler2D Noise;\n"                                                \
    "uniform vec3 tResolution;\n"                                               \
    "uniform vec2 wSize;\n"                                                     \
    "varying vec3 worldCoords;\n"                                               \
    "\n"                                                                        \
    "float StepLength(vec3 path)\n"                                             \
    "{\n"                                                                       \
    "    vec3 a = abs(path);\n"                                                 \
    "    vec3 t = tResolution / (a + 1e-20);\n"                                 \
    "    return min(min(length(a * t.x), length(a * t.y)), length(a * t.z));\n" \
    "}\n"                                                                       \
    "\n"

// Window depth along the ray is linear in clip space: both ends are transformed
// once and blended per step.
#define QSVR_RAY_DEPTH                                                         \
    "vec4 clipFront;\n"                                                        \
    "vec4 clipBack;\n"                                                         \
    "void SetUpDepth(vec2 fc)\n"                                               \
    "{\n"                                                                      \
    "    vec3 back = texture2D(OsrWC, fc).xyz;\n"                              \
    "    clipFront = gl_ModelViewProjectionMatrix * vec4(worldCoords, 1.0);\n" \
    "    clipBack = gl_ModelViewProjectionMatrix * vec4(back, 1.0);\n"         \
    "}\n"                                                                      \
    "float ComputeDepth(float t)\n"                                            \
    "{\n"                                                                      \
    "    vec4 c = mix(clipFront, clipBack, t);\n"                              \
    "    return (c.z / c.w + 1.0) * 0.5;\n"                                    \
    "}\n"

// A texture-space point keeps its value when dot(pl.xyz, p) + pl.w > 0 and gets outside otherwise;
// a point exactly on the plane counts as cut. With pl = (1, 0, 0, -0.5), p.x = 0.7 gives 0.2 and
// keeps the value, while p.x = 0.3 gives -0.2 and is cut. Ray programs pass 0 to hide the cut
// half, and the density-sampling gradient passes 0.7 to damp neighbours there. This fragment
// declares pl, so it must precede either gradient fragment.
#define QSVR_PLANE_CUT                                            \
    "uniform vec4 pl;\n"                                          \
    "float PlaneCut(vec3 p, float value, float outside)\n"        \
    "{\n"                                                         \
    "    return dot(pl.xyz, p) + pl.w > 0.0 ? value : outside;\n" \
    "}\n"

// Needs StepLength from QSVR_RAY_COMMON and SetUpDepth from QSVR_RAY_DEPTH pasted earlier.
// StepLength gives the longest step along the path whose component on each axis is at most that
// axis's tResolution: with tResolution (0.01, 0.01, 0.02) and path (0.5, 0, 0), the step is 0.01.
// The 1e-20 keeps a zero component from dividing by zero, and its huge quotient never wins the
// min. The first sample is pushed along the ray by this pixel's noise value times stepSize, so
// neighbouring pixels start at different offsets; NOISE_SHIFT moves that look-up.
#define QSVR_RAY_SETUP(NOISE_SHIFT)                                   \
    "    vec2 fc = gl_FragCoord.xy * wSize;\n"                        \
    "    vec3 exitPoint = texture2D(Osr, fc).xyz;\n"                  \
    "    vec3 entry = gl_TexCoord[0].stp;\n"                          \
    "    vec3 path = exitPoint - entry;\n"                            \
    "    vec3 dir = normalize(path);\n"                               \
    "    vec3 stepVector = dir * StepLength(path);\n"                 \
    "    float stepSize = length(stepVector);\n"                      \
    "    float dist = length(path);\n"                                \
    "    float start = texture2D(Noise, (gl_FragCoord.xy" NOISE_SHIFT \
    ") * wSize).r * stepSize;\n"                                      \
    "    vec3 pos = entry + dir * start;\n"                           \
    "    float travelled = start;\n"                                  \
    "    SetUpDepth(fc);\n"

// Gradient of the raw density by central differences; neighbours on the cut side
// of the plane are damped.
#define QSVR_GRADIENT                                                         \
    "vec3 Gradient(vec3 p)\n"                                                 \
    "{\n"                                                                     \
    "    vec3 dx = vec3(sVector.x, 0.0, 0.0);\n"                              \
    "    vec3 dy = vec3(0.0, sVector.y, 0.0);\n"                              \
    "    vec3 dz = vec3(0.0, 0.0, sVector.z);\n"                              \
    "    float xp = texture3D(t3D, p + dx).r * PlaneCut(p + dx, 1.0, 0.7);\n" \
    "    float xm = texture3D(t3D, p - dx).r * PlaneCut(p - dx, 1.0, 0.7);\n" \
    "    float yp = texture3D(t3D, p + dy).r * PlaneCut(p + dy, 1.0, 0.7);\n" \
    "    float ym = texture3D(t3D, p - dy).r * PlaneCut(p - dy, 1.0, 0.7);\n" \
    "    float zp = texture3D(t3D, p + dz).r * PlaneCut(p + dz, 1.0, 0.7);\n" \
    "    float zm = texture3D(t3D, p - dz).r * PlaneCut(p - dz, 1.0, 0.7);\n" \
    "    return vec3(xp - xm, yp - ym, zp - zm);\n"                           \
    "}\n"

// The same gradient read from the volume of prepared central differences, whose
// alpha holds the density. A neighbour on the cut side of the plane is damped as
// above, with its value taken from the sample and the gradient (exact where the
// density is linear over the neighbourhood).
#define QSVR_PREPARED_GRADIENT                                                   \
    "uniform sampler3D tGradient;\n"                                             \
    "vec3 Gradient(vec3 p, vec4 prepared)\n"                                     \
    "{\n"                                                                        \
    "    vec3 g = (prepared.rgb - 32768.0 / 65535.0) * (65535.0 / 32767.0);\n"   \
    "    float side = dot(pl.xyz, p) + pl.w;\n"                                  \
    "    vec3 reach = pl.xyz * sVector;\n"                                       \
    "    vec3 plus = 0.7 + 0.3 * vec3(greaterThan(side + reach, vec3(0.0)));\n"  \
    "    vec3 minus = 0.7 + 0.3 * vec3(greaterThan(side - reach, vec3(0.0)));\n" \
    "    return (plus - minus) * prepared.a + (plus + minus) * 0.5 * g;\n"       \
    "}\n"

}  // namespace

// ftransform() places the vertex as the fixed-function pipeline would. worldCoords keeps gl_Vertex
// untransformed, so SetUpDepth can project the front point, and via pass 1's OsrWC the exit point,
// with gl_ModelViewProjectionMatrix, giving depths comparable with the scene's.
const char* const VERTEX =
    "#version 110\n"
    "varying vec3 worldCoords;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = ftransform();\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    worldCoords = gl_Vertex.xyz;\n"
    "}\n";

// Writes two targets at once through gl_FragData, each with alpha 0: the texture coordinate of the
// proxy surface at this pixel, and its untransformed position. The ray programs read these from
// Osr and OsrWC at the same pixel, as the exit point of the ray and the end of its depth
// interpolation.
const char* const PASS1_FRAGMENT =
    "#version 110\n"
    "varying vec3 worldCoords;\n"
    "void main()\n"
    "{\n"
    "    gl_FragData[0] = vec4(gl_TexCoord[0].stp, 0.0);\n"
    "    gl_FragData[1] = vec4(worldCoords, 0.0);\n"
    "}\n";

// Sum of the fourth powers of the table colours along the ray, on a log scale.
static const char* const XRAY_FRAGMENT =
    QSVR_PREAMBLE QSVR_RAY_COMMON QSVR_RAY_DEPTH
    "uniform sampler2D Depth;\n"
    "uniform vec2 inputAdjustment;\n"
    "uniform vec2 imageAdjustment;\n"
    "uniform float textureSampling;\n"
    "void main()\n"
    "{\n" QSVR_RAY_SETUP("")
    "    float sceneDepth = texture2D(Depth, fc).r;\n"
    "    vec3 sum = vec3(0.0);\n"
    "    for (int i = 0; i < 2048; ++i)\n"
    "    {\n"
    "        if (travelled > dist) break;\n"
    "        if (sceneDepth < ComputeDepth(travelled / dist)) break;\n"
    "        float v = texture3D(t3D, pos).r * inputAdjustment.x + 0.001 + inputAdjustment.y;\n"
    "        vec3 c = texture1D(LookUp, v).rgb;\n"
    "        sum += c * c * c * c;\n"
    "        pos += stepVector;\n"
    "        travelled += stepSize;\n"
    "    }\n"
    "    float n = dist / stepSize;\n"
    "    vec3 colour = log(sum + 1.0) / log(n + 1.01);\n"
    "    vec3 result = saturate(colour * textureSampling * imageAdjustment.y * 25.0\n"
    "                           + imageAdjustment.x);\n"
    "    gl_FragData[0] = vec4(result, 1.0);\n"
    "    gl_FragData[1] = vec4(0.0, (result.r + result.g + result.b) / 3.0, 0.0, 0.0);\n"
    "}\n";

// The table colour of highest luminance along the ray.
static const char* const MIP_FRAGMENT =
    QSVR_PREAMBLE QSVR_RAY_COMMON QSVR_RAY_DEPTH
    "uniform sampler2D Depth;\n"
    "uniform vec2 inputAdjustment;\n"
    "uniform vec2 imageAdjustment;\n"
    "void main()\n"
    "{\n" QSVR_RAY_SETUP("")
    "    float sceneDepth = texture2D(Depth, fc).r;\n"
    "    float best = 0.0;\n"
    "    vec3 bestColour = vec3(0.0);\n"
    "    for (int i = 0; i < 2048; ++i)\n"
    "    {\n"
    "        if (travelled > dist) break;\n"
    "        if (sceneDepth < ComputeDepth(travelled / dist)) break;\n"
    "        float v = saturate(texture3D(t3D, pos).r * inputAdjustment.x + 0.001\n"
    "                           + inputAdjustment.y);\n"
    "        vec3 c = texture1D(LookUp, v).rgb;\n"
    "        float l = dot(c, vec3(0.2989, 0.5870, 0.1140));\n"
    "        if (l > best)\n"
    "        {\n"
    "            best = l;\n"
    "            bestColour = c;\n"
    "        }\n"
    "        pos += stepVector;\n"
    "        travelled += stepSize;\n"
    "    }\n"
    "    vec3 result = saturate(bestColour * imageAdjustment.y + imageAdjustment.x);\n"
    "    gl_FragData[0] = vec4(result, 1.0);\n"
    "    gl_FragData[1] = vec4(0.0, result.r * 3.0, 0.0, 0.0);\n"
    "}\n";

// Front-to-back compositing with Lambert shading (light along the ray); SURFACE
// makes strong gradients more opaque.
// GRADIENT defines Gradient; SAMPLE reads the density at pos as "raw" and
// GRADIENT_AT is the gradient there.
#define QSVR_SHADED_BODY(GRADIENT, SAMPLE, GRADIENT_AT, SURFACE) \
    QSVR_PREAMBLE QSVR_RAY_COMMON QSVR_RAY_DEPTH QSVR_PLANE_CUT                                    \
    "uniform sampler2D Depth;\n"                                                                   \
    "uniform vec2 inputAdjustment;\n"                                                              \
    "uniform vec2 imageAdjustment;\n"                                                              \
    "uniform vec3 sVector;\n"                                                                      \
    "uniform float StopCondition;\n"                                                               \
    "uniform vec2 surfacePar;\n" GRADIENT                                                          \
    "void main()\n"                                                                                \
    "{\n" QSVR_RAY_SETUP(" - vec2(0.5)")                                                           \
    "    float sceneDepth = texture2D(Depth, fc).r;\n"                                             \
    "    vec3 colour = vec3(0.0);\n"                                                               \
    "    float T = 1.0;\n"                                                                         \
    "    vec3 light = dir;\n"                                                                      \
    "    float m = 1.0 / length(vec3(1.0));\n"                                                     \
    "    for (int i = 0; i < 2048; ++i)\n"                                                         \
    "    {\n"                                                                                      \
    SAMPLE                                                                                         \
    "        float s = PlaneCut(pos, saturate(raw * inputAdjustment.x\n"                           \
    "                                         + 0.001 + inputAdjustment.y), 0.0);\n"               \
    "        vec4 e = texture1D(LookUp, s);\n"                                                     \
    "        if (T <= StopCondition || travelled > dist) break;\n"                                 \
    "        if (sceneDepth < ComputeDepth(travelled / dist)) break;\n"                            \
    "        if (e.a < 0.99)\n"                                                                    \
    "        {\n"                                                                                  \
    "            vec3 gradient = " GRADIENT_AT ";\n"                                               \
    "            float g = length(gradient) * m;\n"                                                \
    "            vec3 normal = normalize(gradient);\n"                                             \
    "            float diffuse = saturate(dot(normal, light));\n"                                  \
    "            vec3 shade = diffuse * e.rgb + 0.05 * e.rgb;\n" SURFACE                           \
    "        }\n"                                                                                  \
    "        pos += stepVector;\n"                                                                 \
    "        travelled += stepSize;\n"                                                             \
    "    }\n"                                                                                      \
    "    if (travelled > dist && all(lessThan(colour, vec3(0.01))))\n"                             \
    "    {\n"                                                                                      \
    "        gl_FragData[0] = vec4(0.0);\n"                                                        \
    "        gl_FragData[1] = vec4(1.0, 0.0, 0.0, 0.0);\n"                                         \
    "    }\n"                                                                                      \
    "    else\n"                                                                                   \
    "    {\n"                                                                                      \
    "        gl_FragData[0] = vec4(saturate(colour * imageAdjustment.y\n"                          \
    "                                       + imageAdjustment.x), 0.0);\n"                         \
    "        gl_FragData[1] = vec4(0.0, 1.0 - T, 0.0, 0.0);\n"                                     \
    "    }\n"                                                                                      \
    "}\n"

#define QSVR_SHADED_COMPOSITING                                              \
    "            if (g > 0.005)\n"                                           \
    "            {\n"                                                        \
    "                colour += saturate(shade) * saturate(1.0 - e.a) * T;\n" \
    "                T *= e.a;\n"                                            \
    "            }\n"

#define QSVR_SURFACE_COMPOSITING                                   \
    "            float w = pow(g * surfacePar.x, surfacePar.y);\n" \
    "            if (w > 0.005)\n"                                 \
    "            {\n"                                              \
    "                float t = saturate(e.a / w);\n"               \
    "                colour += saturate(shade) * (1.0 - t) * T;\n" \
    "                T *= t;\n"                                    \
    "            }\n"

// Without the gradient volume, the density comes from t3D alone, and QSVR_GRADIENT takes six more
// samples at plus and minus sVector on each axis. Each neighbour on the cut side is scaled to 0.7,
// so the cut face shows a gradient even inside uniform density. Example: with density 0.5 and the
// plane between p - dx and p + dx, the x component is 0.5 - 0.35 = 0.15, or its negative.
#define QSVR_SAMPLE_DENSITY "        float raw = texture3D(t3D, pos).r;\n"
// With the gradient volume, one fetch of tGradient gives three encoded components in rgb and the
// density texel in alpha, as prepareGradients stores them. QSVR_PREPARED_GRADIENT decodes rgb back
// to [-1, 1]: texel 32768 gives 0 and 65535 gives 1. Taking the neighbours as density + g/2 and
// density - g/2, scaled by plus and minus (1 or 0.7), their difference is (plus - minus) * density
// + (plus + minus) / 2 * g.
#define QSVR_SAMPLE_PREPARED                               \
    "        vec4 prepared = texture3D(tGradient, pos);\n" \
    "        float raw = prepared.a;\n"

// Slot 2 of RAY_FRAGMENT. A ray of the shaded body that reaches its exit with every colour channel
// below 0.01 writes zero colour, plus 1 in red and 0 opacity in its second value. Any other ray
// writes its adjusted colour and 1 - T as opacity in green.
static const char* const SHADED_FRAGMENT =
    QSVR_SHADED_BODY(QSVR_GRADIENT, QSVR_SAMPLE_DENSITY, "Gradient(pos)", QSVR_SHADED_COMPOSITING);
// Slot 4: the same body as SHADED_FRAGMENT, with only the compositing step swapped for the
// gradient-weighted one.
static const char* const SURFACE_FRAGMENT =
    QSVR_SHADED_BODY(QSVR_GRADIENT, QSVR_SAMPLE_DENSITY, "Gradient(pos)", QSVR_SURFACE_COMPOSITING);

// Kept out of RAY_FRAGMENT, which holds one program per mode: these are the shaded-mode and
// surface-mode programs that read the density and gradient from tGradient. GRADIENT_AT is pasted
// as source text into "vec3 gradient = ...;", so it must use the names that its SAMPLE fragment
// declares.
const char* const SHADED_GRADIENTS_FRAGMENT =
    QSVR_SHADED_BODY(QSVR_PREPARED_GRADIENT, QSVR_SAMPLE_PREPARED, "Gradient(pos, prepared)",
                     QSVR_SHADED_COMPOSITING);
// The surface counterpart, pairing the prepared gradient with the gradient-weighted compositing.
const char* const SURFACE_GRADIENTS_FRAGMENT =
    QSVR_SHADED_BODY(QSVR_PREPARED_GRADIENT, QSVR_SAMPLE_PREPARED, "Gradient(pos, prepared)",
                     QSVR_SURFACE_COMPOSITING);

// Unshaded front-to-back compositing; ignores the scene's depth.
static const char* const ADDITIVE_FRAGMENT =
    QSVR_PREAMBLE QSVR_RAY_COMMON QSVR_RAY_DEPTH QSVR_PLANE_CUT
    "uniform float Nfactor;\n"
    "uniform float Contrast;\n"
    "uniform vec3 sVector;\n"
    "uniform float StopCondition;\n"
    "void main()\n"
    "{\n" QSVR_RAY_SETUP(" - vec2(0.5)")
    "    vec3 colour = vec3(0.0);\n"
    "    float T = 1.0;\n"
    "    for (int i = 0; i < 2048; ++i)\n"
    "    {\n"
    "        float s = PlaneCut(pos, texture3D(t3D, pos).r * Nfactor, 0.0);\n"
    "        vec4 e = texture1D(LookUp, s);\n"
    "        if (T <= StopCondition || travelled > dist) break;\n"
    "        if (e.a < 0.99)\n"
    "        {\n"
    "            colour += saturate(e.rgb) * (1.0 - e.a) * T;\n"
    "            T *= e.a;\n"
    "        }\n"
    "        pos += stepVector;\n"
    "        travelled += stepSize;\n"
    "    }\n"
    "    if (travelled > dist && all(lessThan(colour, vec3(0.01))))\n"
    "    {\n"
    "        gl_FragData[0] = vec4(0.0);\n"
    "        gl_FragData[1] = vec4(1.0, 0.0, 0.0, 0.0);\n"
    "    }\n"
    "    else\n"
    "    {\n"
    "        gl_FragData[0] = vec4(saturate(colour * Contrast), 0.0);\n"
    "        gl_FragData[1] = vec4(ComputeDepth(travelled / dist), 1.0 - T, 0.0, 0.0);\n"
    "    }\n"
    "}\n";

// Indexed by rendering mode, so the order must follow ERenderingMode's values: X-ray 0, MIP 1,
// shaded 2, additive 3, surface 4. X-ray divides log(sum + 1) by log(n + 1.01), with n the step
// count of the whole path, so n white samples give about 1 whatever the path length. MIP keeps the
// colour of highest Rec. 601 luminance. The additive program ignores the scene's depth and writes,
// in red, ComputeDepth where its ray stopped.
const char* const RAY_FRAGMENT[5] = {XRAY_FRAGMENT, MIP_FRAGMENT, SHADED_FRAGMENT,
                                     ADDITIVE_FRAGMENT, SURFACE_FRAGMENT};

// 4 x 4 Lanczos-2 filter: the weights of the four texel centres around the sample
// on each axis come from the kernel texture (u in [0, 1] is distance 2u).
const char* const UPSAMPLING_FRAGMENT = QSVR_PREAMBLE
    "uniform sampler2D image;\n"
    "uniform sampler2D outdepth;\n"
    "uniform sampler1D kernel;\n"
    "uniform vec2 resolution;\n"
    "vec3 Row(vec2 tc, vec4 cx, float dy, vec4 wx)\n"
    "{\n"
    "    vec3 c = texture2D(image, tc + vec2(cx.x, dy)).rgb * wx.x\n"
    "           + texture2D(image, tc + vec2(cx.y, dy)).rgb * wx.y\n"
    "           + texture2D(image, tc + vec2(cx.z, dy)).rgb * wx.z\n"
    "           + texture2D(image, tc + vec2(cx.w, dy)).rgb * wx.w;\n"
    "    return c / (wx.x + wx.y + wx.z + wx.w);\n"
    "}\n"
    "vec4 Weights(float s)\n"
    "{\n"
    "    return vec4(texture1D(kernel, (s + 1.0) * 0.5).r, texture1D(kernel, s * 0.5).r,\n"
    "                texture1D(kernel, (1.0 - s) * 0.5).r,\n"
    "                texture1D(kernel, ((1.0 - s) + 1.0) * 0.5).r);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec2 tc = gl_TexCoord[0].st;\n"
    "    vec2 offset = 1.0 / resolution;\n"
    "    vec2 s = fract(tc * resolution);\n"
    "    s.x = s.x >= 0.5 ? s.x - 0.5 : s.x + 0.5;\n"
    "    s.y = s.y >= 0.5 ? s.y - 0.5 : s.y + 0.5;\n"
    "    vec4 cx = vec4(-s.x * offset.x - offset.x, -s.x * offset.x, (1.0 - s.x) * offset.x,\n"
    "                   (1.0 - s.x) * offset.x + offset.x);\n"
    "    vec4 cy = vec4(-s.y * offset.y - offset.y, -s.y * offset.y, (1.0 - s.y) * offset.y,\n"
    "                   (1.0 - s.y) * offset.y + offset.y);\n"
    "    vec4 wx = Weights(s.x);\n"
    "    vec4 wy = Weights(s.y);\n"
    "    vec3 mean = (Row(tc, cx, cy.x, wx) * wy.x + Row(tc, cx, cy.y, wx) * wy.y\n"
    "               + Row(tc, cx, cy.z, wx) * wy.z + Row(tc, cx, cy.w, wx) * wy.w)\n"
    "              / (wy.x + wy.y + wy.z + wy.w);\n"
    "    vec4 da = texture2D(outdepth, tc);\n"
    "    gl_FragColor = vec4(mean, da.g);\n"
    "    gl_FragDepth = saturate(da.r);\n"
    "}\n";

}  // namespace QsVR::shaders
