#include "graph/vr/GraficCardDesc.h"

#include <gtest/gtest.h>

TEST(GraphicsMemory, QueriesAreAskedInOrderAndAnUnansweredSearchFails)
{
    using Q = vr::CGraficCardDesc::tQuery;
    const Q none = [] { return std::optional<unsigned>(); };
    const Q zero = [] { return std::optional<unsigned>(0u); };
    const Q m256 = [] { return std::optional<unsigned>(256u); };
    const Q m512 = [] { return std::optional<unsigned>(512u); };
    EXPECT_EQ(vr::CGraficCardDesc({m512, m256}).getAdapterMemory(), 512u);
    EXPECT_EQ(vr::CGraficCardDesc({none, m512}).getAdapterMemory(), 512u);
    EXPECT_EQ(vr::CGraficCardDesc({zero, none, m256}).getAdapterMemory(), 256u);
    EXPECT_THROW(vr::CGraficCardDesc({none, zero}).getAdapterMemory(),
                 vr::CGraficCardDesc::CSearchFailed);
    EXPECT_THROW(vr::CGraficCardDesc(std::vector<Q>{}).getAdapterMemory(),
                 vr::CGraficCardDesc::CSearchFailed);
}

TEST(GraphicsMemory, NeedsACurrentContext)
{
    EXPECT_THROW(vr::CGraficCardDesc(), vr::CGraficCardDesc::CInitFailed);
}
