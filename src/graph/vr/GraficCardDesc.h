#pragma once

#include "base/Exception.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vr
{
//! The graphics adapter's memory as the current GL implementation reports it.
//! Asks, in this order, GLX_MESA_query_renderer (video memory), GL_NVX_gpu_memory_info
//! (dedicated video memory) and GLX_AMD_gpu_association (the GPU's memory); the first
//! that answers is taken. Needs a current GL context.
class CGraficCardDesc
{
public:
    TVK_FIXED_EXCEPTION(CInitFailed, "Cannot initialize the service");
    TVK_FIXED_EXCEPTION(CSearchFailed, "Cannot obtain the computer info");

    //! One way of asking: the memory in megabytes, or nothing when it cannot tell.
    using tQuery = std::function<std::optional<unsigned>()>;

    //! What the queries read of the GL implementation.
    struct SGLAccess
    {
        std::function<bool(const std::string&)> hasGLExtension;
        std::function<bool(const std::string&)> hasGLXExtension;
        //! glGetIntegerv of up to four values; false on a GL error.
        std::function<bool(unsigned name, int values[4])> getIntegers;
        //! glXQueryCurrentRendererIntegerMESA of one attribute.
        std::function<std::optional<unsigned>(int attribute)> mesaRendererInteger;
        //! glXGetGPUInfoAMD of one unsigned property of the current context's GPU.
        std::function<std::optional<unsigned>(int property)> amdGPUInfo;

        //! Reads the current context.
        static SGLAccess current();
    };

    //! The three queries above. Throws CInitFailed when no GL context is current.
    CGraficCardDesc();
    //! Given queries, asked in order (no context needed).
    explicit CGraficCardDesc(std::vector<tQuery> queries);

    //! The first non-zero answer in megabytes; throws CSearchFailed when none answers.
    unsigned getAdapterMemory() const;

    //! The three queries of a GL implementation, in the order of preference.
    static std::vector<tQuery> glQueries(const SGLAccess& gl = SGLAccess::current());

private:
    std::vector<tQuery> m_queries;
};

//! True when the calling thread has a current GL context.
bool hasCurrentGLContext();

}  // namespace vr
