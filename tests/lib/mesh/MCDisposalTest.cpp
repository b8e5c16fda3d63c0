// Meshes given away are freed later, in order, on a thread other than the giver's.
#include "MeshTestUtil.h"

#include "mesh/MCDisposal.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace mshk;
using namespace mshk::test;

namespace
{
// Shared by the test and every recorded mesh; the destructors may run on the disposal thread, so
// each access takes the mutex.
struct SFreed
{
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> meshes;
};

//! A mesh that records when and where it is freed.
class CRecordedMesh : public MCTriS
{
public:
    // The mesh keeps a reference to the record, so the record must outlive it; the test waits
    // until every mesh is freed before the record goes out of scope.
    CRecordedMesh(int number, SFreed& freed) : m_number(number), m_freed(freed) {}
    ~CRecordedMesh() override
    {
        std::lock_guard<std::mutex> lock(m_freed.mutex);
        m_freed.meshes.emplace_back(m_number, std::this_thread::get_id());
    }

private:
    int m_number;
    SFreed& m_freed;
};
}  // namespace

TEST(MCDisposal, MeshesGivenAreFreedLaterInOrderOffTheGiversThread)
{
    SFreed freed;
    // Drains meshes left from earlier tests, so the pending count and the record start with this
    // test's own meshes.
    MCDisposal::waitUntilFreed();
    {
        // While the hold lives, nothing is freed: three meshes are pending and none is recorded.
        MCDisposal::CHold hold;
        for (int n = 1; n <= 3; ++n)
        {
            auto mesh = std::make_unique<CRecordedMesh>(n, freed);
            ASSERT_TRUE(extract(*mesh, randomMask(24, 24, 16, 0.5, unsigned(n))));
            ASSERT_GT(mesh->getCount(), 1000);
            MCDisposal::dispose(std::move(mesh));
        }
        // A null mesh adds nothing to the pending count.
        MCDisposal::dispose(nullptr);
        EXPECT_EQ(MCDisposal::pending(), 3);
        std::lock_guard<std::mutex> lock(freed.mutex);
        EXPECT_TRUE(freed.meshes.empty());
    }
    // Once the hold ends, this waits until the three meshes are freed in the order given.
    MCDisposal::waitUntilFreed();
    EXPECT_EQ(MCDisposal::pending(), 0);
    std::lock_guard<std::mutex> lock(freed.mutex);
    ASSERT_EQ(freed.meshes.size(), 3u);
    for (int n = 1; n <= 3; ++n)
    {
        EXPECT_EQ(freed.meshes[std::size_t(n - 1)].first, n);
        EXPECT_NE(freed.meshes[std::size_t(n - 1)].second, std::this_thread::get_id());
    }
}
