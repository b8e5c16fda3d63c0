// The GL side of the renderer: capability checks, GL objects and the three passes
// of a frame (exit points, ray casting at a reduced size, upsampling over the scene).
#include <GL/glew.h>

#include "base/Log.h"
#include "graph/scene/SceneTexts.h"
#include "graph/vr/GraficCardDesc.h"
#include "graph/vr/LookupTables.h"
#include "graph/vr/VolumeRendering.h"
#include "math/PseudoRNG.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace QsVR
{
namespace
{
using CLock = tvk::base::CLockableObject<QsVolumeRendering>::CLock;
using scene::sceneTextMark;

enum ETexture
{
    TEX_VOLUME,
    TEX_LOOKUP,
    TEX_KERNEL,
    TEX_NOISE,
    TEX_EXIT_COORD,
    TEX_EXIT_POSITION,
    TEX_IMAGE,
    TEX_DEPTH_ALPHA,
    TEX_SCENE_DEPTH,
    TEX_GRADIENT,
    TEX_COUNT
};

constexpr int NOISE_SIZE = 1024;
constexpr int KERNEL_SIZE = 512;

// The texts that reach the user are English here and translated where they are shown.
const char* const FLOAT_TARGETS_MESSAGE = sceneTextMark(
    "Volume rendering has been switched off: the graphics driver cannot render into float "
    "textures.");

const char* const QUALITY_LOWERED_MESSAGE = sceneTextMark(
    "The volume is too large for the graphics card at this rendering quality. The 3D view "
    "shows it at the highest quality that fits.");

void clearGLErrors()
{
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

void setTextureParameters(GLenum target, GLint filter)
{
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (target != GL_TEXTURE_1D) glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

void bindTexture(int unit, GLenum target, GLuint name)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(target, name);
}

//! Whether the driver would take a 16-bit 3D texture of these sizes, by its proxy.
bool proxyAccepts(int width, int height, int depth)
{
    clearGLErrors();
    glTexImage3D(GL_PROXY_TEXTURE_3D, 0, GL_LUMINANCE16, width, height, depth, 0, GL_LUMINANCE,
                 GL_UNSIGNED_SHORT, nullptr);
    GLint accepted = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &accepted);
    clearGLErrors();
    return accepted != 0;
}

//! The largest volume texture (bytes) the driver's proxy accepts, searched over the
//! depth of slabs of 1024 x 1024 (or the largest side) voxels; 0 when it accepts every
//! depth, so the sides alone limit it. A driver that counts the mipmaps into its answer
//! gives less than a texture without them may take: a bound that holds either way.
std::uint64_t proxyTextureBytes(int maxSize)
{
    const int side = std::min(maxSize, 1024);
    if (side < 1 || proxyAccepts(side, side, maxSize)) return 0;
    int accepted = 0, refused = maxSize;
    while (refused - accepted > 1)
    {
        const int depth = accepted + (refused - accepted) / 2;
        (proxyAccepts(side, side, depth) ? accepted : refused) = depth;
    }
    // Not even one slab: only the sides are known.
    if (accepted == 0) return 0;
    return std::uint64_t(side) * std::uint64_t(side) * std::uint64_t(accepted) * 2u;
}

//! The driver's info log on one line.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

//! The info log of a shader (glGetShaderiv, glGetShaderInfoLog) or a program.
template <class GetInteger, class GetLog>
std::string infoLog(GLuint name, GetInteger getInteger, GetLog getLog)
{
    GLint length = 0;
    getInteger(name, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    getLog(name, length, nullptr, text.data());
    return oneLine(text.c_str());
}

//! Saves what the passes change and puts it back, so that OpenSceneGraph's record
//! of the GL state stays true for the drawables after the volume.
class CGLStateGuard
{
public:
    CGLStateGuard()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &m_activeTexture);
        glGetIntegerv(GL_MATRIX_MODE, &m_matrixMode);
        m_separateBindings = GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object;
        if (m_separateBindings)
        {
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_drawFramebuffer);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_readFramebuffer);
        }
        else
        {
            glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &m_drawFramebuffer);
            m_readFramebuffer = m_drawFramebuffer;
        }
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    ~CGLStateGuard()
    {
        // The frame buffer first: popping the attributes sets the draw buffer of
        // whatever frame buffer is bound.
        restoreFramebuffers();
        glUseProgram(static_cast<GLuint>(m_program));
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopClientAttrib();
        glPopAttrib();
        glActiveTexture(static_cast<GLenum>(m_activeTexture));
        glMatrixMode(static_cast<GLenum>(m_matrixMode));
    }
    CGLStateGuard(const CGLStateGuard&) = delete;
    CGLStateGuard& operator=(const CGLStateGuard&) = delete;

    void restoreFramebuffers() const
    {
        if (m_separateBindings)
        {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_drawFramebuffer));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_readFramebuffer));
        }
        else
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(m_drawFramebuffer));
    }

private:
    GLint m_program = 0;
    GLint m_activeTexture = GL_TEXTURE0;
    GLint m_matrixMode = GL_MODELVIEW;
    GLint m_drawFramebuffer = 0;
    GLint m_readFramebuffer = 0;
    bool m_separateBindings = false;
};

//! Puts the fixed-function state that would change our passes into a known form;
//! the guard puts the scene's back.
void neutraliseSceneState()
{
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_COLOR_LOGIC_OP);
    GLint planes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    for (GLint i = 0; i < planes; ++i) glDisable(GL_CLIP_PLANE0 + i);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDepthRange(0.0, 1.0);
    // Pass 3 has no vertex shader: unit 0's coordinates must reach it unchanged.
    glActiveTexture(GL_TEXTURE0);
    for (GLenum coordinate :
         {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
        glDisable(coordinate);
}

}  // namespace

struct SGLObjects
{
    GLuint textures[TEX_COUNT] = {};
    GLuint framebuffers[2] = {};
    GLuint programs[QsVolumeRendering::PROGRAM_COUNT] = {};
    GLuint shaders[QsVolumeRendering::PROGRAM_COUNT][2] = {};
    SRenderSize targetSize;
    int sceneDepthSize[2] = {0, 0};
    bool sceneDepthIsBlank = false;
    //! Layout of the volume in the 3D texture.
    SPreparedGeometry texture;
    //! Extent (mm) of the volume in the 3D texture.
    float textureRealSize[3] = {0.0f, 0.0f, 0.0f};
    //! The gradient texture holds the gradients of the volume texture.
    bool hasGradients = false;
};

void SGLObjectsDeleter::operator()(SGLObjects* objects) const { delete objects; }

bool QsVolumeRendering::init()
{
    CLock lock(*this);
    const unsigned state = m_state.load();
    if (state & STATE_GL_READY) return true;
    if (state & STATE_SUPPORTED) return false;
    if (!initUnderContext()) return false;
    m_state.fetch_or(STATE_SUPPORTED);
    return true;
}

bool QsVolumeRendering::initUnderContext()
{
    // The checks run under whichever context is current (the canvas's show handler or
    // the first frame); making one current here would release the viewer's context in
    // the middle of its frame. Without a context they wait for the first frame.
    if (!vr::hasCurrentGLContext()) return false;
    return checkSupport();
}

bool QsVolumeRendering::checkSupport()
{
    // Each failure is logged when it first occurs, not at every frame that retries.
    auto fail = [this](unsigned bit, const char* message)
    {
        if (!(m_errors.fetch_or(bit) & bit)) tvk::base::logNote(message);
        return false;
    };
    if (!m_canvas.isSet()) return fail(ERROR_NO_CANVAS, "Error: OpengGL canvas was not set!");
    m_errors.fetch_and(~unsigned(ERROR_NO_CANVAS));
    const int memory = queryGraphicsMemory();
    if (memory >= 0 && static_cast<unsigned>(memory) < MIN_GRAPHICS_MEMORY_MB)
        return fail(ERROR_MEMORY, "Error: Not enough graphic memory!");
    if (m_glewState == 0)
    {
        glewExperimental = GL_TRUE;
        m_glewState = glewInit() == GLEW_OK ? 1 : -1;
        clearGLErrors();
    }
    if (m_glewState < 0) return fail(ERROR_GLEW, "Error: Cannot initialize the GLEW library!");
    if (!glewIsSupported("GL_VERSION_2_0 GL_ARB_shading_language_100") || !__glewTexImage3D ||
        !__glewCreateShader || !__glewGetUniformLocation || !__glewFramebufferTexture2DEXT)
    {
        return fail(ERROR_UNSUPPORTED,
                    "Error: Unsupported graphic hardware (OpenGL 2.0 required)!");
    }
    queryTextureLimits(memory);
    return true;
}

void QsVolumeRendering::queryTextureLimits(int memoryMegabytes)
{
    GLint largest = 0;
    clearGLErrors();
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    clearGLErrors();
    STextureLimits card;
    card.maxSize = std::max(largest, 0);
    card.maxBytes = proxyTextureBytes(card.maxSize);
    // No texture outgrows the card's whole memory.
    if (memoryMegabytes > 0)
    {
        const STextureLimits memory{0, std::uint64_t(memoryMegabytes) << 20};
        card = tighterLimits(card, memory);
    }
    m_cardLimits = tighterLimits(m_cardLimits, card);
    tvk::base::logNote(
        "Volume rendering: 3D textures of at most " + std::to_string(card.maxSize) +
        " voxels a side and " +
        (card.maxBytes ? std::to_string(card.maxBytes >> 20) + " MB" : std::string("any size")));
}

int QsVolumeRendering::queryGraphicsMemory() const
{
    try
    {
        vr::CGraficCardDesc card;
        return static_cast<int>(card.getAdapterMemory());
    }
    catch (const tvk::base::CException&)
    {
        return -1;
    }
}

bool QsVolumeRendering::buildProgram(EProgram program)
{
    const char* texts[2] = {getShaderText(program, true), getShaderText(program, false)};
    GLuint* shaders = m_gl->shaders[program];
    // Fragment first, then vertex.
    for (int kind : {1, 0})
    {
        if (!texts[kind]) continue;
        const GLuint shader = glCreateShader(kind ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
        shaders[kind] = shader;
        glShaderSource(shader, 1, &texts[kind], nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok)
        {
            tvk::base::logNote(std::string("Error: Cannot compile ") +
                               (kind ? "fragment" : "vertex") + " shader! " +
                               infoLog(shader, glGetShaderiv, glGetShaderInfoLog));
            return false;
        }
    }
    const GLuint name = glCreateProgram();
    m_gl->programs[program] = name;
    for (int kind : {1, 0})
        if (shaders[kind]) glAttachShader(name, shaders[kind]);
    glLinkProgram(name);
    GLint linked = GL_FALSE;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        tvk::base::logNote("Error: Cannot link shader program! " +
                           infoLog(name, glGetProgramiv, glGetProgramInfoLog));
        return false;
    }
    return true;
}

bool QsVolumeRendering::createGLObjects()
{
    if (m_state.load() & STATE_GL_READY) return true;
    // After a failure nothing is tried again until rendering is switched on anew.
    if (m_errors.load() & ERROR_GL_OBJECTS) return false;
    auto fail = [this](const char* logLine, const char* message)
    {
        if (logLine) tvk::base::logNote(logLine);
        m_errors.fetch_or(ERROR_GL_OBJECTS);
        deleteGLObjects();
        switchOff(message);
        return false;
    };

    clearGLErrors();
    m_gl.reset(new SGLObjects);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glGenTextures(TEX_COUNT, m_gl->textures);
    glGenFramebuffersEXT(2, m_gl->framebuffers);

    // The volume starts empty: a prepared one follows through the upload, which
    // checks that it fits the card.
    const SPreparedVolume empty = SPreparedVolume::zeros(2);
    bindTexture(0, GL_TEXTURE_3D, m_gl->textures[TEX_VOLUME]);
    setTextureParameters(GL_TEXTURE_3D, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    const SPreparedGeometry& g = empty.geometry;
    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE16, g.size[0], g.size[1], g.size[2], 0, GL_LUMINANCE,
                 GL_UNSIGNED_SHORT, empty.voxels.get());
    if (glGetError() != GL_NO_ERROR)
        return fail("Error: Cannot initialize 3D texture!",
                    sceneTextMark("Volume rendering has been switched off: the 3D texture "
                                  "cannot be created."));
    m_gl->texture = g;
    std::copy(m_params->realSize, m_params->realSize + 3, m_gl->textureRealSize);
    uploadGradientTexture(empty);
    if (!(m_state.load() & STATE_UPLOAD)) m_prepared = SPreparedVolume{};

    bindTexture(1, GL_TEXTURE_1D, m_gl->textures[TEX_LOOKUP]);
    setTextureParameters(GL_TEXTURE_1D, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA16, LOOKUP_TABLE_SIZE, 0, GL_RGBA, GL_UNSIGNED_SHORT,
                 getLookupTable(0));
    m_state.fetch_or(STATE_LUT_DIRTY);

    for (int p = 0; p < PROGRAM_COUNT; ++p)
        if (!buildProgram(static_cast<EProgram>(p)))
            return fail(nullptr,
                        sceneTextMark("Volume rendering has been switched off: the graphics "
                                      "driver cannot build its shader programs."));

    // Ray start jitter.
    {
        tvk::math::CNormalPRNG random(tvk::math::CPseudoRNG::DEFAULT_SEED);
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(NOISE_SIZE) * NOISE_SIZE);
        for (std::uint8_t& b : noise)
            b = static_cast<std::uint8_t>(static_cast<int>(random.random(0.0, 35.0)) + 128);
        bindTexture(3, GL_TEXTURE_2D, m_gl->textures[TEX_NOISE]);
        setTextureParameters(GL_TEXTURE_2D, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, NOISE_SIZE, NOISE_SIZE, 0, GL_LUMINANCE,
                     GL_UNSIGNED_BYTE, noise.data());
    }

    // Render targets: filters here, sizes at the first frame.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const GLint targetFilters[4] = {GL_NEAREST, GL_NEAREST, GL_NEAREST, GL_LINEAR};
    for (int t = 0; t < 4; ++t)
    {
        bindTexture(t == 0 ? 2 : 5, GL_TEXTURE_2D, m_gl->textures[TEX_EXIT_COORD + t]);
        setTextureParameters(GL_TEXTURE_2D, targetFilters[t]);
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const SRenderSize size = computeRenderSize(
        (m_state.load() & STATE_INTERACTIVE) ? QUALITY_TABLE[m_params->quality].interactiveLimit
                                             : m_params->renderLimit,
        std::max(viewport[2], 1), std::max(viewport[3], 1));
    if (!resizeRenderTargets(size))
        return fail("Error: Cannot create the render targets!", FLOAT_TARGETS_MESSAGE);

    // Lanczos-2 kernel: u in [0, 1] is the distance 2u.
    {
        std::vector<float> kernel(KERNEL_SIZE);
        const double pi = std::acos(-1.0);
        auto sinc = [pi](double t) { return std::sin(pi * t) / (pi * t); };
        kernel[0] = 1.0f;
        for (int i = 1; i < KERNEL_SIZE; ++i)
        {
            const double x = 2.0 * i / KERNEL_SIZE;
            kernel[i] = static_cast<float>(sinc(x) * sinc(x / 2.0));
        }
        bindTexture(1, GL_TEXTURE_1D, m_gl->textures[TEX_KERNEL]);
        setTextureParameters(GL_TEXTURE_1D, GL_LINEAR);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE32F_ARB, KERNEL_SIZE, 0, GL_LUMINANCE, GL_FLOAT,
                     kernel.data());
    }

    bindTexture(6, GL_TEXTURE_2D, m_gl->textures[TEX_SCENE_DEPTH]);
    setTextureParameters(GL_TEXTURE_2D, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 512, 512, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    m_gl->sceneDepthSize[0] = m_gl->sceneDepthSize[1] = 512;

    if (glGetError() != GL_NO_ERROR)
        return fail("Error: Cannot create the GL objects!",
                    sceneTextMark("Volume rendering has been switched off: the graphics driver "
                                  "refused a texture."));
    glActiveTexture(GL_TEXTURE0);
    m_state.fetch_or(STATE_GL_READY);
    return true;
}

void QsVolumeRendering::deleteGLObjects()
{
    if (!m_gl) return;
    // Without a current context the names belong to a context that is gone.
    if (vr::hasCurrentGLContext())
    {
        glDeleteTextures(TEX_COUNT, m_gl->textures);
        glDeleteFramebuffersEXT(2, m_gl->framebuffers);
        for (int p = 0; p < PROGRAM_COUNT; ++p)
        {
            if (m_gl->programs[p]) glDeleteProgram(m_gl->programs[p]);
            for (GLuint shader : m_gl->shaders[p])
                if (shader) glDeleteShader(shader);
        }
    }
    m_gl.reset();
    m_state.fetch_and(~unsigned(STATE_GL_READY));
}

bool QsVolumeRendering::uploadVolumeTexture()
{
    if (!m_prepared.voxels) return false;
    const SPreparedGeometry g = m_prepared.geometry;
    // A volume prepared before the card's limits were known may not fit them.
    const STextureLimits limits = tighterLimits(m_cardLimits, m_limitCap);
    bool uploaded = false;
    GLuint name = 0;
    if (textureFits(g, limits))
    {
        clearGLErrors();
        // A failed specification may leave its texture undefined: the volume goes into
        // a texture of its own, which replaces the drawn one only once it holds the volume.
        glGenTextures(1, &name);
        bindTexture(0, GL_TEXTURE_3D, name);
        setTextureParameters(GL_TEXTURE_3D, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE16, g.size[0], g.size[1], g.size[2], 0,
                     GL_LUMINANCE, GL_UNSIGNED_SHORT, m_prepared.voxels.get());
        uploaded = glGetError() == GL_NO_ERROR;
        if (!uploaded)
        {
            glDeleteTextures(1, &name);
            bindTexture(0, GL_TEXTURE_3D, m_gl->textures[TEX_VOLUME]);
            // The card refused a texture of sides it takes: nothing as large is tried again.
            const STextureLimits refused{0, textureBytes(g) - 1};
            m_cardLimits = tighterLimits(m_cardLimits, refused);
        }
    }
    if (!uploaded)
    {
        m_errors.fetch_or(ERROR_TEXTURE_UPLOAD);
        tvk::base::logNote("Error: Cannot create 3D texture!");
        // The last volume stays drawn; nothing retries this one, so its copy goes.
        m_prepared = SPreparedVolume{};
        if (lowerQualityToFit())
            startPreparation();
        else
            reportFailure(
                sceneTextMark("The volume is too large for the graphics card. The 3D "
                              "view keeps showing the previous volume."));
        return false;
    }
    glDeleteTextures(1, &m_gl->textures[TEX_VOLUME]);
    m_gl->textures[TEX_VOLUME] = name;
    m_errors.fetch_and(~unsigned(ERROR_TEXTURE_UPLOAD));
    m_gl->texture = g;
    std::copy(m_params->realSize, m_params->realSize + 3, m_gl->textureRealSize);
    uploadGradientTexture(m_prepared);
    m_prepared = SPreparedVolume{};
    return true;
}

void QsVolumeRendering::uploadGradientTexture(const SPreparedVolume& volume)
{
    bindTexture(4, GL_TEXTURE_3D, m_gl->textures[TEX_GRADIENT]);
    setTextureParameters(GL_TEXTURE_3D, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    const SPreparedGeometry& g = volume.geometry;
    clearGLErrors();
    if (volume.gradients)
    {
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA16, g.size[0], g.size[1], g.size[2], 0, GL_RGBA,
                     GL_UNSIGNED_SHORT, volume.gradients.get());
        m_gl->hasGradients = glGetError() == GL_NO_ERROR;
        if (m_gl->hasGradients) return;
        tvk::base::logNote(
            "Volume rendering: the gradient texture cannot be created; the gradients are "
            "computed along the rays.");
    }
    // Without gradients the texture gives its memory back.
    const std::uint16_t none[4] = {};
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA16, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_SHORT, none);
    clearGLErrors();
    m_gl->hasGradients = false;
}

void QsVolumeRendering::uploadLookupTable(int table)
{
    const std::uint16_t* entries = getLookupTable(table);
    if (!entries) return;
    bindTexture(1, GL_TEXTURE_1D, m_gl->textures[TEX_LOOKUP]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA16, LOOKUP_TABLE_SIZE, 0, GL_RGBA, GL_UNSIGNED_SHORT,
                 entries);
}

bool QsVolumeRendering::resizeRenderTargets(const SRenderSize& size)
{
    // RGBA rather than RGB: RGBA float formats are the ones every driver renders into.
    const GLint formats[4] = {GL_RGBA32F_ARB, GL_RGBA32F_ARB, GL_RGBA16F_ARB, GL_RGBA16F_ARB};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int t = 0; t < 4; ++t)
    {
        bindTexture(t == 0 ? 2 : 5, GL_TEXTURE_2D, m_gl->textures[TEX_EXIT_COORD + t]);
        glTexImage2D(GL_TEXTURE_2D, 0, formats[t], size.width, size.height, 0, GL_RGBA, GL_FLOAT,
                     nullptr);
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
    bool complete = true;
    for (int f = 0; f < 2; ++f)
    {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_gl->framebuffers[f]);
        for (int a = 0; a < 2; ++a)
            glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + a,
                                      GL_TEXTURE_2D, m_gl->textures[TEX_EXIT_COORD + 2 * f + a], 0);
        complete = complete &&
                   glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous));
    m_gl->targetSize = size;
    return complete;
}

void QsVolumeRendering::drawProxyGeometry(const SRenderParameters& p) const
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScalef(1.0f, float(p.size[1]) / float(p.size[0]) * p.aspectY,
             float(p.size[2]) / float(p.size[0]) * p.aspectZ);
    glBegin(GL_QUADS);
    for (const SProxyQuad& q : m_quads)
        for (int k = 0; k < 4; ++k)
        {
            glTexCoord3fv(q.texCoord[k]);
            glVertex3fv(q.position[k]);
        }
    glEnd();
    glPopMatrix();
}

void QsVolumeRendering::render()
{
    if (!vr::hasCurrentGLContext()) return;
    struct SNotify
    {
        QsVolumeRendering& renderer;
        ~SNotify() { renderer.notifyFailure(); }
    } notify{*this};
    {
        CLock lock(*this);
        init();
        if (!(m_state.load() & STATE_SUPPORTED)) return;
    }
    // From here GL 2.0 is known to be there.
    CGLStateGuard guard;
    SRenderParameters p;
    unsigned state = 0;
    {
        CLock lock(*this);
        if (!createGLObjects()) return;
        if (!m_enabled.load()) return;
        state = m_state.fetch_and(~unsigned(STATE_LUT_DIRTY | STATE_TARGETS_DIRTY | STATE_UPLOAD));
        if (state & STATE_UPLOAD) uploadVolumeTexture();
        if (m_qualityLowered)
        {
            m_qualityLowered = false;
            reportFailure(QUALITY_LOWERED_MESSAGE);
        }
        p = *m_params;
    }
    // The geometry of the volume actually in the texture.
    const SPreparedGeometry& t = m_gl->texture;
    for (int a = 0; a < 3; ++a)
    {
        p.size[a] = t.size[a];
        p.voxelSize[a] = t.voxelSize[a];
        p.realSize[a] = m_gl->textureRealSize[a];
    }
    p.aspectY = t.aspectY;
    p.aspectZ = t.aspectZ;

    if (state & STATE_LUT_DIRTY) uploadLookupTable(p.lookupTable);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0)
    {
        // Nothing to draw into; the targets follow at the next real frame.
        m_state.fetch_or(state & STATE_TARGETS_DIRTY);
        return;
    }
    const int limit =
        (state & STATE_INTERACTIVE) ? QUALITY_TABLE[p.quality].interactiveLimit : p.renderLimit;
    const SRenderSize size = computeRenderSize(limit, viewport[2], viewport[3]);
    if ((state & STATE_TARGETS_DIRTY) || size.width != m_gl->targetSize.width ||
        size.height != m_gl->targetSize.height)
    {
        if (!resizeRenderTargets(size))
        {
            tvk::base::logNote("Error: Cannot create the render targets!");
            {
                CLock lock(*this);
                m_errors.fetch_or(ERROR_GL_OBJECTS);
                deleteGLObjects();
            }
            switchOff(FLOAT_TARGETS_MESSAGE);
            return;
        }
    }
    neutraliseSceneState();
    renderPasses(p, state, viewport);
}

QsVolumeRendering::EProgram QsVolumeRendering::rayProgram(int mode) const
{
    // The prepared gradients replace six density samples a step.
    if (m_gl->hasGradients && m_precomputedGradients.load())
    {
        if (mode == VR_MODE_SHADED) return PROGRAM_SHADED_GRADIENTS;
        if (mode == VR_MODE_SURFACE) return PROGRAM_SURFACE_GRADIENTS;
    }
    return static_cast<EProgram>(PROGRAM_XRAY + mode);
}

void QsVolumeRendering::setRayUniforms(const SRenderParameters& p, unsigned state,
                                       const SRenderSize& size)
{
    const GLuint program = m_gl->programs[rayProgram(p.mode)];
    auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
    glUniform1i(at("t3D"), 0);
    glUniform1i(at("tGradient"), 4);
    glUniform1i(at("LookUp"), 1);
    glUniform1i(at("Osr"), 2);
    glUniform1i(at("Noise"), 3);
    glUniform1i(at("OsrWC"), 5);
    glUniform1i(at("Depth"), 6);
    glUniform2f(at("inputAdjustment"), p.inputGain, p.inputOffset);
    glUniform2f(at("imageAdjustment"), p.imageOffset, p.imageGain);
    glUniform3f(at("sVector"), 1.25f / p.size[0], 1.25f / p.size[1], 1.25f / p.size[2]);
    const float step =
        (state & STATE_INTERACTIVE) ? QUALITY_TABLE[p.quality].interactiveStep : p.textureSampling;
    glUniform3f(at("tResolution"), step / p.size[0], step / p.size[1], step / p.size[2]);
    glUniform1f(at("StopCondition"), 0.01f);
    glUniform2f(at("wSize"), 1.0f / size.width, 1.0f / size.height);
    if (p.mode == VR_MODE_SURFACE) glUniform2f(at("surfacePar"), p.surfaceScale, p.surfaceExponent);
    glUniform4f(at("pl"), p.plane[0], p.plane[1], p.plane[2], p.plane[3] + p.planeShift);
    glUniform1f(at("textureSampling"), QUALITY_TABLE[p.quality].textureSampling);
    if (p.mode == VR_MODE_ADDITIVE)
    {
        // Nothing else sets these: the window width and the contrast act on the
        // additive mode as they do on the others.
        glUniform1f(at("Nfactor"), p.inputGain);
        glUniform1f(at("Contrast"), p.imageGain);
    }
}

void QsVolumeRendering::renderPasses(const SRenderParameters& p, unsigned state,
                                     const int viewport[4])
{
    const SRenderSize size = m_gl->targetSize;
    const GLint x = viewport[0], y = viewport[1], width = viewport[2], height = viewport[3];
    GLint sceneFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &sceneFramebuffer);

    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    // The scene's depth, so that rays stop at opaque geometry.
    bindTexture(6, GL_TEXTURE_2D, m_gl->textures[TEX_SCENE_DEPTH]);
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    const bool resized = m_gl->sceneDepthSize[0] != width || m_gl->sceneDepthSize[1] != height;
    if (resized)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT,
                     GL_FLOAT, nullptr);
        m_gl->sceneDepthSize[0] = width;
        m_gl->sceneDepthSize[1] = height;
        m_gl->sceneDepthIsBlank = false;
    }
    if (depthBits > 0)
    {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
        m_gl->sceneDepthIsBlank = false;
    }
    else if (!m_gl->sceneDepthIsBlank)
    {
        // No depth buffer: nothing in the scene stops a ray.
        const std::vector<float> far(static_cast<std::size_t>(width) * height, 1.0f);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT,
                        far.data());
        m_gl->sceneDepthIsBlank = true;
    }

    glViewport(0, 0, size.width, size.height);
    const float half = p.realSize[0] * 0.5f;
    glScalef(half, half, half);
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT};

    // Pass 1: the back faces give each pixel its ray's exit point.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glDepthFunc(GL_GREATER);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_gl->framebuffers[0]);
    glDrawBuffers(2, both);
    glUseProgram(m_gl->programs[PROGRAM_PASS1]);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawProxyGeometry(p);

    // Pass 2: rays from the front faces. Pixels no ray reaches keep depth 1 and
    // alpha 0, so pass 3 leaves the scene untouched there.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_gl->framebuffers[1]);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawBuffer(GL_COLOR_ATTACHMENT1_EXT);
    glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawBuffers(2, both);
    glDepthFunc(GL_LESS);
    glCullFace(GL_BACK);
    const EProgram program = rayProgram(p.mode);
    glUseProgram(m_gl->programs[program]);
    bindTexture(0, GL_TEXTURE_3D, m_gl->textures[TEX_VOLUME]);
    if (program == PROGRAM_SHADED_GRADIENTS || program == PROGRAM_SURFACE_GRADIENTS)
        bindTexture(4, GL_TEXTURE_3D, m_gl->textures[TEX_GRADIENT]);
    bindTexture(1, GL_TEXTURE_1D, m_gl->textures[TEX_LOOKUP]);
    bindTexture(2, GL_TEXTURE_2D, m_gl->textures[TEX_EXIT_COORD]);
    bindTexture(3, GL_TEXTURE_2D, m_gl->textures[TEX_NOISE]);
    bindTexture(5, GL_TEXTURE_2D, m_gl->textures[TEX_EXIT_POSITION]);
    setRayUniforms(p, state, size);
    drawProxyGeometry(p);

    // Pass 3: enlarge to the viewport and blend over the scene, by depth.
    const GLuint upsampling = m_gl->programs[PROGRAM_UPSAMPLING];
    glUseProgram(upsampling);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(sceneFramebuffer));
    glViewport(x, y, width, height);
    bindTexture(0, GL_TEXTURE_2D, m_gl->textures[TEX_IMAGE]);
    bindTexture(1, GL_TEXTURE_1D, m_gl->textures[TEX_KERNEL]);
    bindTexture(2, GL_TEXTURE_2D, m_gl->textures[TEX_DEPTH_ALPHA]);
    glUniform1i(glGetUniformLocation(upsampling, "outdepth"), 2);
    glUniform1i(glGetUniformLocation(upsampling, "image"), 0);
    glUniform1i(glGetUniformLocation(upsampling, "kernel"), 1);
    glUniform2f(glGetUniformLocation(upsampling, "resolution"), float(size.width),
                float(size.height));
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glEnd();
    glDisable(GL_BLEND);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopMatrix();
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace QsVR
