/*
 * Reports the graphics adapter's memory by asking GL and GLX extensions in turn.
 * SGLAccess::current binds the live GL calls, and glQueries wraps three lookups that each give
 * megabytes or nothing. getAdapterMemory asks them in order until one gives a positive value. The
 * default constructor and these queries need a GL context current on the calling thread; queries
 * passed in directly need none.
 */
#include "graph/vr/GraficCardDesc.h"

#include <GL/glew.h>
#include <GL/glx.h>

#include <cstring>

namespace vr
{
namespace
{
// Values of the extensions' enums, in case the headers predate them.
constexpr int RENDERER_VIDEO_MEMORY_MESA = 0x8187;
constexpr GLenum DEDICATED_VIDMEM_NVX = 0x9047;
constexpr int GPU_RAM_AMD = 0x21A3;

// Matches a whole name in a space-separated list: looking for GL_A in "GL_AB GL_A" skips the hit
// inside GL_AB, since B follows it, and finds the second. A null list gives false.
bool inList(const char* all, const std::string& name)
{
    if (!all) return false;
    const std::size_t n = name.size();
    for (const char* p = std::strstr(all, name.c_str()); p; p = std::strstr(p + n, name.c_str()))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

bool hasGLXExtension(const std::string& name)
{
    Display* display = glXGetCurrentDisplay();
    // False when the thread has no current display.
    return display && inList(glXQueryExtensionsString(display, DefaultScreen(display)), name);
}

template <class F>
F glxFunction(const char* name)
{
    // The pointer may be null; each caller checks before calling.
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

std::optional<unsigned> mesaRendererInteger(int attribute)
{
    using tQueryInteger = Bool (*)(int attribute, unsigned int* value);
    auto query = glxFunction<tQueryInteger>("glXQueryCurrentRendererIntegerMESA");
    unsigned int value = 0;
    if (!query || !query(attribute, &value)) return std::nullopt;
    return value;
}

std::optional<unsigned> amdGPUInfo(int property)
{
    using tContextGPU = unsigned int (*)(GLXContext context);
    using tGPUInfo = int (*)(unsigned int id, int property, GLenum type, unsigned int size,
                             void* data);
    auto contextGPU = glxFunction<tContextGPU>("glXGetContextGPUIDAMD");
    auto gpuInfo = glxFunction<tGPUInfo>("glXGetGPUInfoAMD");
    GLXContext context = glXGetCurrentContext();
    if (!contextGPU || !gpuInfo || !context) return std::nullopt;
    unsigned int value = 0;
    // Fewer than one value written counts as no answer.
    if (gpuInfo(contextGPU(context), property, GL_UNSIGNED_INT, 1, &value) < 1) return std::nullopt;
    return value;
}

std::optional<unsigned> queryKilobytes(const CGraficCardDesc::SGLAccess& gl, const char* extension,
                                       GLenum name)
{
    if (!gl.hasGLExtension(extension)) return std::nullopt;
    int values[4] = {0, 0, 0, 0};
    // A GL error, zero or a negative value give no answer.
    if (!gl.getIntegers(name, values) || values[0] <= 0) return std::nullopt;
    // GL_NVX_gpu_memory_info reports kilobytes; 8388608 becomes 8192 megabytes.
    return static_cast<unsigned>(values[0] / 1024);
}

}  // namespace

bool hasCurrentGLContext() { return glXGetCurrentContext() != nullptr; }

CGraficCardDesc::SGLAccess CGraficCardDesc::SGLAccess::current()
{
    SGLAccess gl;
    gl.hasGLExtension = [](const std::string& name)
    { return inList(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name); };
    gl.hasGLXExtension = &vr::hasGLXExtension;
    gl.getIntegers = [](unsigned name, int values[4])
    {
        // Drains older errors so the check after glGetIntegerv sees only this call's.
        while (glGetError() != GL_NO_ERROR)
        {
        }
        glGetIntegerv(name, values);
        return glGetError() == GL_NO_ERROR;
    };
    gl.mesaRendererInteger = &vr::mesaRendererInteger;
    gl.amdGPUInfo = &vr::amdGPUInfo;
    return gl;
}

std::vector<CGraficCardDesc::tQuery> CGraficCardDesc::glQueries(const SGLAccess& gl)
{
    // Each lambda holds its own copy of gl, so the queries outlive the argument.
    return {[gl]() -> std::optional<unsigned>
            {
                if (!gl.hasGLXExtension("GLX_MESA_query_renderer")) return std::nullopt;
                return gl.mesaRendererInteger(RENDERER_VIDEO_MEMORY_MESA);
            },
            [gl] { return queryKilobytes(gl, "GL_NVX_gpu_memory_info", DEDICATED_VIDMEM_NVX); },
            // AMD's GL_ATI_meminfo tells only the free memory, which a busy card
            // would fail with: the total is asked of the GPU instead.
            [gl]() -> std::optional<unsigned>
            {
                if (!gl.hasGLXExtension("GLX_AMD_gpu_association")) return std::nullopt;
                return gl.amdGPUInfo(GPU_RAM_AMD);
            }};
}

CGraficCardDesc::CGraficCardDesc()
{
    // Checked here so a thread without a context fails at once rather than at the first query.
    if (!hasCurrentGLContext()) throw CInitFailed();
    m_queries = glQueries();
}

CGraficCardDesc::CGraficCardDesc(std::vector<tQuery> queries) : m_queries(std::move(queries)) {}

unsigned CGraficCardDesc::getAdapterMemory() const
{
    for (const tQuery& query : m_queries)
    {
        if (!query) continue;
        const std::optional<unsigned> megabytes = query();
        // Zero counts as no answer: Mesa giving nothing and NVX 8192 returns 8192 without asking
        // AMD.
        if (megabytes && *megabytes > 0) return *megabytes;
    }
    throw CSearchFailed();
}

}  // namespace vr
