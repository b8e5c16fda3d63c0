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
constexpr GLenum TEXTURE_FREE_MEMORY_ATI = 0x87FC;

bool hasGLExtension(const char* name)
{
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + n, name))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

std::optional<unsigned> queryMesa()
{
    using tQueryInteger = Bool (*)(int attribute, unsigned int* value);
    Display* display = glXGetCurrentDisplay();
    if (!display) return std::nullopt;
    const char* glx = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!glx || !std::strstr(glx, "GLX_MESA_query_renderer")) return std::nullopt;
    auto query = reinterpret_cast<tQueryInteger>(glXGetProcAddressARB(
        reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned int megabytes = 0;
    if (!query || !query(RENDERER_VIDEO_MEMORY_MESA, &megabytes)) return std::nullopt;
    return megabytes;
}

std::optional<unsigned> queryKilobytes(const char* extension, GLenum name)
{
    if (!hasGLExtension(extension)) return std::nullopt;
    while (glGetError() != GL_NO_ERROR)
    {
    }
    // The ATI query answers four values; the first is the total free memory.
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(name, values);
    if (glGetError() != GL_NO_ERROR || values[0] <= 0) return std::nullopt;
    return static_cast<unsigned>(values[0] / 1024);
}

}  // namespace

bool hasCurrentGLContext() { return glXGetCurrentContext() != nullptr; }

std::vector<CGraficCardDesc::tQuery> CGraficCardDesc::glQueries()
{
    return {&queryMesa,
            [] { return queryKilobytes("GL_NVX_gpu_memory_info", DEDICATED_VIDMEM_NVX); },
            [] { return queryKilobytes("GL_ATI_meminfo", TEXTURE_FREE_MEMORY_ATI); }};
}

CGraficCardDesc::CGraficCardDesc()
{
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
        if (megabytes && *megabytes > 0) return *megabytes;
    }
    throw CSearchFailed();
}

}  // namespace vr
