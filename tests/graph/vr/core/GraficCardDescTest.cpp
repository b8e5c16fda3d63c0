/*
 * Checks how a graphics card description finds the adapter's memory in megabytes. A description is
 * built from an ordered list of queries, and each query may or may not return a value.
 * getAdapterMemory takes the first non-zero answer and throws CSearchFailed when no query gives
 * one. glQueries turns a set of GL access callbacks into such a list. A fake driver supplies those
 * callbacks, so each vendor's path can be checked without a GL context.
 */
#include "graph/vr/GraficCardDesc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(GraphicsMemory, QueriesAreAskedInOrderAndAnUnansweredSearchFails)
{
    using Q = vr::CGraficCardDesc::tQuery;
    const Q none = [] { return std::optional<unsigned>(); };
    const Q zero = [] { return std::optional<unsigned>(0u); };
    const Q m256 = [] { return std::optional<unsigned>(256u); };
    const Q m512 = [] { return std::optional<unsigned>(512u); };
    EXPECT_EQ(vr::CGraficCardDesc({m512, m256}).getAdapterMemory(), 512u);
    EXPECT_EQ(vr::CGraficCardDesc({none, m512}).getAdapterMemory(), 512u);
    // A zero answer counts as no answer, so the search moves past it and returns 256.
    EXPECT_EQ(vr::CGraficCardDesc({zero, none, m256}).getAdapterMemory(), 256u);
    EXPECT_THROW(vr::CGraficCardDesc({none, zero}).getAdapterMemory(),
                 vr::CGraficCardDesc::CSearchFailed);
    // With no queries at all there is nothing to ask, so the search fails as well.
    EXPECT_THROW(vr::CGraficCardDesc(std::vector<Q>{}).getAdapterMemory(),
                 vr::CGraficCardDesc::CSearchFailed);
}

TEST(GraphicsMemory, NeedsACurrentContext)
{
    // The default constructor needs a current GL context, and with none current it throws
    // CInitFailed rather than producing a description.
    EXPECT_THROW(vr::CGraficCardDesc(), vr::CGraficCardDesc::CInitFailed);
}

namespace
{
//! A GL implementation that offers some extensions and answers their queries.
struct SFakeDriver
{
    std::vector<std::string> gl, glx;
    std::optional<unsigned> mesaVideoMB;
    int nvxDedicatedKB = 0;
    int atiFreeTextureKB = 0;
    std::optional<unsigned> amdRamMB;

    vr::CGraficCardDesc::SGLAccess access() const
    {
        vr::CGraficCardDesc::SGLAccess a;
        auto has = [](std::vector<std::string> names)
        {
            return [names](const std::string& n)
            { return std::find(names.begin(), names.end(), n) != names.end(); };
        };
        a.hasGLExtension = has(gl);
        a.hasGLXExtension = has(glx);
        // The callbacks capture a copy of the driver, so the returned access keeps working after
        // this fake is gone.
        const SFakeDriver copy = *this;
        a.getIntegers = [copy](unsigned name, int values[4])
        {
            // GL_DEDICATED_VIDMEM_NVX, GL_TEXTURE_FREE_MEMORY_ATI
            if (name == 0x9047) values[0] = copy.nvxDedicatedKB;
            else if (name == 0x87FC) values[0] = values[1] = copy.atiFreeTextureKB;
            else return false;
            return true;
        };
        a.mesaRendererInteger = [copy](int attribute)
        { return attribute == 0x8187 ? copy.mesaVideoMB : std::nullopt; };
        a.amdGPUInfo = [copy](int property)
        { return property == 0x21A3 ? copy.amdRamMB : std::nullopt; };
        return a;
    }
};
}  // namespace

TEST(GraphicsMemory, EachDriverReportsTheAdaptersTotalMemory)
{
    struct SCase
    {
        const char* name;
        SFakeDriver driver;
        std::optional<unsigned> megabytes;  // none: the search fails and the check is skipped
    };
    SFakeDriver mesa;
    mesa.glx = {"GLX_MESA_query_renderer"};
    mesa.mesaVideoMB = 4096;
    SFakeDriver nvidia;
    nvidia.gl = {"GL_NVX_gpu_memory_info"};
    // The expected result for 3 × 1024 × 1024 KB is 3072, so the NVX query converts kilobytes to
    // megabytes.
    nvidia.nvxDedicatedKB = 3 * 1024 * 1024;
    // A busy AMD card: 2 GB, of which 100 MB are free for textures.
    SFakeDriver amd;
    amd.gl = {"GL_ATI_meminfo"};
    amd.glx = {"GLX_AMD_gpu_association"};
    amd.atiFreeTextureKB = 100 * 1024;
    amd.amdRamMB = 2048;
    // Only the free memory is known: too little free memory is no reason to refuse.
    SFakeDriver amdFreeOnly = amd;
    // Without the GLX extension only the free texture memory remains, and the expected failure
    // shows that free memory is not taken as the adapter's total.
    amdFreeOnly.glx.clear();
    SFakeDriver none;
    for (const SCase& c : {SCase{"mesa", mesa, 4096u}, SCase{"nvidia", nvidia, 3072u},
                           SCase{"amd", amd, 2048u}, SCase{"amd, free memory only", amdFreeOnly, {}},
                           SCase{"none", none, {}}})
    {
        const vr::CGraficCardDesc card(vr::CGraficCardDesc::glQueries(c.driver.access()));
        if (c.megabytes)
            EXPECT_EQ(card.getAdapterMemory(), *c.megabytes) << c.name;
        else
            EXPECT_THROW(card.getAdapterMemory(), vr::CGraficCardDesc::CSearchFailed) << c.name;
    }
}
