/*
 * Checks the pooled small-object allocator. Request sizes map to fixed-size pools, and each pool
 * grows and releases chunks of blocks. Requests over the maximum object size go to the heap. The
 * tests cover block reuse order, ignored frees, trimming and memory returned to the system. They
 * then check the CSmallObject new/delete path through the shared singleton allocator, from several
 * threads, with per-thread stashes and with batch release.
 */
#include "base/SmallObject.h"

#include "base/Sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <cstdio>
#include <unistd.h>

using namespace tvk::base;

namespace
{
struct SPoolCase
{
    std::size_t size;
    int pool;
};

TEST(SmallObjectAllocator, SizesMapToPools)
{
    // 4096-byte chunks, objects up to 256 bytes, 4-byte steps: 256 / 4 gives 64 pools; size s
    // lands in pool (s - 1) / 4, so 5 goes to pool 1, 253 to pool 63, and 0 shares pool 0 with
    // sizes 1 to 4.
    CSmallObjectAllocator a(4096, 256, 4);
    EXPECT_EQ(a.getPoolCount(), 64);
    for (SPoolCase c : {SPoolCase{0, 0}, {1, 0}, {4, 0}, {5, 1}, {8, 1}, {253, 63}, {256, 63}})
    {
        void* p = a.allocate(c.size);
        EXPECT_EQ(a.getPool(c.pool).getChunkCount(), 1u) << c.size;
        a.deallocate(p, c.size);
    }
}

TEST(SmallObjectAllocator, BlocksPerChunkFollowBlockSize)
{
    CSmallObjectAllocator a(4096, 256, 4);
    // Blocks per chunk are 4096 / blockSize capped at 255: 4096 / 28 = 146, while 4096 / 16 = 256
    // is cut to 255.
    for (auto [blockSize, perChunk] : std::vector<std::pair<int, int>>{
             {4, 255}, {16, 255}, {20, 204}, {24, 170}, {28, 146}, {32, 128}, {128, 32}, {256, 16}})
    {
        EXPECT_EQ(a.getPool(blockSize / 4 - 1).getBlockSize(), blockSize);
        EXPECT_EQ(a.getPool(blockSize / 4 - 1).getBlocksPerChunk(), perChunk) << blockSize;
    }
}

TEST(SmallObjectAllocator, LargeRequestsUseTheHeap)
{
    CSmallObjectAllocator a(4096, 256, 4);
    // 257 is one byte over the 256-byte maximum, so the request goes to the heap and no pool gains
    // a chunk.
    void* p = a.allocate(257);
    std::memset(p, 0xab, 257);
    for (int i = 0; i < a.getPoolCount(); ++i) EXPECT_EQ(a.getPool(i).getChunkCount(), 0u);
    a.deallocate(p, 257);  // ASan reports a leak or a mismatch otherwise
}

TEST(SmallObjectAllocator, SecondChunkAtAllocation256)
{
    CSmallObjectAllocator a(4096, 256, 4);
    std::vector<void*> blocks;
    // Pool 0 holds 255 blocks per chunk, so the 256th allocation must open a second chunk; the set
    // check then proves that no block was handed out twice.
    for (int i = 0; i < 255; ++i) blocks.push_back(a.allocate(4));
    EXPECT_EQ(a.getPool(0).getChunkCount(), 1u);
    blocks.push_back(a.allocate(4));
    EXPECT_EQ(a.getPool(0).getChunkCount(), 2u);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (void* p : blocks) a.deallocate(p, 4);
}

TEST(SmallObjectAllocator, FreeingTwoChunksKeepsOneEmptyChunk)
{
    CSmallObjectAllocator a(4096, 256, 4);
    std::vector<void*> blocks;
    // 32-byte blocks live in pool 7 at 128 per chunk, so 256 allocations fill exactly two chunks.
    for (int i = 0; i < 2 * 128; ++i) blocks.push_back(a.allocate(32));
    ASSERT_EQ(a.getPool(7).getChunkCount(), 2u);
    for (void* p : blocks) a.deallocate(p, 32);
    // Freeing everything releases one chunk but keeps one empty chunk in reserve; trimming drops
    // it and reports true, and a second trim finds nothing and reports false.
    EXPECT_EQ(a.getPool(7).getChunkCount(), 1u);
    EXPECT_EQ(a.getPool(7).countEmptyChunks(), 1u);
    EXPECT_TRUE(a.trimExcessMemory());
    EXPECT_EQ(a.getPool(7).getChunkCount(), 0u);
    EXPECT_FALSE(a.trimExcessMemory());
}

TEST(SmallObjectAllocator, LastFreedIsNextHandedOut)
{
    CSmallObjectAllocator a(4096, 256, 4);
    // 12-byte blocks come from pool 2; freed blocks are reused last in, first out, so b[2] comes
    // back before b[0].
    void* b[3] = {a.allocate(12), a.allocate(12), a.allocate(12)};
    a.deallocate(b[0], 12);
    a.deallocate(b[2], 12);
    EXPECT_EQ(a.allocate(12), b[2]);
    EXPECT_EQ(a.allocate(12), b[0]);
}

TEST(SmallObjectAllocator, UnknownAddressIsIgnored)
{
    CSmallObjectAllocator a(4096, 256, 4);
    // 40 bytes maps to pool 9 and 44 to pool 10; only the matching size and address may empty pool
    // 9's chunk.
    void* p = a.allocate(40);
    int outside = 0;
    a.deallocate(&outside, 40);  // no chunk owns it
    a.deallocate(p, 44);         // wrong size: another pool
    a.deallocate(nullptr, 40);
    EXPECT_EQ(a.getPool(9).countEmptyChunks(), 0u);
    a.deallocate(p, 40);
    EXPECT_EQ(a.getPool(9).countEmptyChunks(), 1u);
}

// Frees in random order over many chunks (the owner search leaves the near
// chunks), checking that live blocks never overlap and keep their contents.
TEST(SmallObjectAllocator, RandomOrderChurnKeepsBlocksIntact)
{
    // 44-byte blocks (pool 10, 93 per chunk) are spread over about 215 chunks when 20000 are live.
    CSmallObjectAllocator a(4096, 256, 4);
    const std::size_t size = 44;
    std::mt19937 rng(1537);
    std::vector<std::pair<unsigned char*, unsigned>> live;
    unsigned stamp = 0;
    // Each block carries its stamp in its first bytes and in its last byte, so a block overwritten
    // by a neighbour or handed out twice fails here.
    auto check = [&](const std::pair<unsigned char*, unsigned>& b)
    {
        unsigned v;
        std::memcpy(&v, b.first, sizeof v);
        ASSERT_EQ(v, b.second);
        ASSERT_EQ(b.first[size - 1], static_cast<unsigned char>(b.second));
    };
    for (int round = 0; round < 4; ++round)
    {
        while (live.size() < 20000)
        {
            auto* p = static_cast<unsigned char*>(a.allocate(size));
            ++stamp;
            std::memcpy(p, &stamp, sizeof stamp);
            p[size - 1] = static_cast<unsigned char>(stamp);
            live.emplace_back(p, stamp);
        }
        std::shuffle(live.begin(), live.end(), rng);
        // Rounds 0 to 2 keep a third of the blocks live across the refill; the last round frees
        // them all.
        std::size_t keep = round == 3 ? 0 : live.size() / 3;
        while (live.size() > keep)
        {
            check(live.back());
            a.deallocate(live.back().first, size);
            live.pop_back();
        }
        for (auto& b : live) check(b);
        std::vector<unsigned char*> starts;
        for (auto& b : live) starts.push_back(b.first);
        std::sort(starts.begin(), starts.end());
        // Sorted start addresses at least size apart mean that no two live blocks overlap.
        for (std::size_t i = 1; i < starts.size(); ++i)
            ASSERT_GE(starts[i] - starts[i - 1], std::ptrdiff_t(size));
    }
    // With everything freed, the pool ends with exactly one chunk, the empty one it keeps.
    EXPECT_EQ(a.getPool(10).getChunkCount(), 1u);
    EXPECT_EQ(a.getPool(10).countEmptyChunks(), 1u);
}

TEST(SmallObjectAllocator, TrimKeepsLiveBlocksUsable)
{
    CSmallObjectAllocator a(4096, 256, 4);
    std::vector<void*> blocks;
    // 8-byte blocks use pool 1 at 255 per chunk, so 765 allocations fill three chunks, and blocks
    // 255 to 509 fill the second.
    for (int i = 0; i < 3 * 255; ++i) blocks.push_back(a.allocate(8));
    // Empty the middle chunk, then trim and keep working with the others.
    std::vector<void*> middle(blocks.begin() + 255, blocks.begin() + 510);
    for (void* p : middle) a.deallocate(p, 8);
    EXPECT_TRUE(a.trimExcessMemory());
    EXPECT_EQ(a.getPool(1).getChunkCount(), 2u);
    for (int i = 0; i < 255; ++i) a.deallocate(blocks[static_cast<std::size_t>(i)], 8);
    for (int i = 510; i < 765; ++i) a.deallocate(blocks[static_cast<std::size_t>(i)], 8);
    EXPECT_EQ(a.getPool(1).getChunkCount(), 1u);
    void* p = a.allocate(8);
    a.deallocate(p, 8);
}

// Resident bytes of the process (Linux); the sanitizers' shadow memory would
// blur the figure, so there it reads as 0 and the checks of it pass trivially.
std::size_t residentBytes()
{
#if OSTRADA_UNDER_ASAN || OSTRADA_UNDER_TSAN
    return 0;
#endif
    // The second field of statm is the resident page count, scaled here by the page size; an open
    // or parse failure yields 0, which makes the growth check below skip.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// A pool grown over many regions (small first ones, then huge-page sized ones)
// keeps every block apart and intact, and gives its memory back to the system
// once emptied and trimmed; it then grows again from nothing.
TEST(SmallObjectAllocator, GrownPoolReturnsItsMemory)
{
    CSmallObjectAllocator a(4096, 256, 4);
    // 248 bytes maps to pool 61 ((248 - 1) / 4); 400000 blocks of it are 99.2 MB.
    const std::size_t size = 248, count = 400000;  // about 100 MB
    const std::size_t before = residentBytes();
    for (int round = 0; round < 2; ++round)
    {
        std::vector<unsigned char*> blocks;
        for (std::size_t i = 0; i < count; ++i)
        {
            auto* p = static_cast<unsigned char*>(a.allocate(size));
            std::memset(p, static_cast<int>(i & 0xff), size);
            blocks.push_back(p);
        }
        for (std::size_t i = 0; i < count; i += 997)
        {
            ASSERT_EQ(blocks[i][0], static_cast<unsigned char>(i & 0xff));
            ASSERT_EQ(blocks[i][size - 1], static_cast<unsigned char>(i & 0xff));
        }
        std::vector<unsigned char*> sorted(blocks);
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i)
            ASSERT_GE(sorted[i] - sorted[i - 1], std::ptrdiff_t(size));
        if (before)
        {
            // The process must have grown by at least half the requested bytes, about 49.6 MB.
            EXPECT_GT(residentBytes(), before + count * size / 2);
        }
        for (unsigned char* p : blocks) a.deallocate(p, size);
        a.trimExcessMemory();
        EXPECT_EQ(a.getPool(61).getChunkCount(), 0u);
        // After freeing and trimming, residency must fall back within a quarter of the requested
        // bytes (about 24.8 MB) of the start; the second round then regrows the pool from zero
        // chunks.
        EXPECT_LT(residentBytes(), before + count * size / 4);
    }
}

struct CPointLike : CSmallValueObject<4096, 256, 4>
{
    double x = 1, y = 2, z = 3;
};

struct CEntityBase : CSmallObject<4096, 256, 4>
{
    int id = 7;
};

struct CBigEntity : CEntityBase
{
    char payload[300] = {};
};

struct CMidEntity : CEntityBase
{
    double values[10] = {};
};

TEST(SmallObject, NewAndDeleteUseTheSingleton)
{
    using TAlloc = CSmallObjectBase<4096, 256, 4>::SMyAllocator;
    auto* point = new CPointLike;
    const CSmallObjectAllocator& a = *TAlloc::getInstance();
    // The test expects the point to be the only live block in its chunk, so its delete turns that
    // chunk empty through the singleton.
    std::size_t pool = static_cast<std::size_t>(a.poolIndex(sizeof(CPointLike)));
    std::size_t before = a.getPool(static_cast<int>(pool)).countEmptyChunks();
    delete point;
    EXPECT_EQ(a.getPool(static_cast<int>(pool)).countEmptyChunks(), before + 1);

    // Deleting through the base hands back the most derived size (ASan checks
    // the heap path; the pooled path would otherwise leave the block in use).
    CEntityBase* entities[] = {new CBigEntity, new CMidEntity};
    // CBigEntity's 300-byte payload takes it past 256 bytes to the heap, while CMidEntity is
    // pooled; both deletes pass through CEntityBase, and the pooled one must still reach midPool
    // for the count below.
    int midPool = a.poolIndex(sizeof(CMidEntity));
    for (CEntityBase* e : entities) delete e;
    EXPECT_EQ(a.getPool(midPool).countEmptyChunks(), 1u);
}

// Mesh code on two threads shares the one allocator through its class lock.
TEST(SmallObject, TwoThreadsShareTheAllocator)
{
    // Two thirds of steps allocate and one third deletes a random live entity, each stamped with
    // the thread's seed so a block shared across threads shows as a wrong id.
    auto churn = [](unsigned seed)
    {
        std::mt19937 rng(seed);
        std::vector<CMidEntity*> live;
        for (int i = 0; i < 20000; ++i)
        {
            if (live.empty() || rng() % 3 != 0)
            {
                live.push_back(new CMidEntity);
                live.back()->id = static_cast<int>(seed);
            }
            else
            {
                std::size_t k = rng() % live.size();
                EXPECT_EQ(live[k]->id, static_cast<int>(seed));
                delete live[k];
                // Swap-with-last removal keeps deletion O(1); order of live entries does not
                // matter.
                live[k] = live.back();
                live.pop_back();
            }
        }
        for (CMidEntity* e : live) delete e;
    };
    std::thread a(churn, 1u), b(churn, 2u);
    a.join();
    b.join();
}

// Threads that take their blocks through stashes get distinct blocks of the
// shared pools; objects made on one thread die on another, and unused stashed
// blocks go back, so that the pools end with no block in use.
TEST(SmallObject, ThreadStashesShareThePools)
{
    using TStash = CEntityBase::CThreadStash;
    constexpr int THREADS = 4, EACH = 5000;
    std::vector<CMidEntity*> mids[THREADS];
    std::vector<CPointLike*> points[THREADS];
    auto make = [&](int n)
    {
        // The stash lives for the whole lambda, so its destructor returns any unused blocks before
        // the thread is joined.
        TStash stash(sizeof(CMidEntity), sizeof(CPointLike));
        for (int i = 0; i < EACH; ++i)
        {
            mids[n].push_back(new CMidEntity);
            mids[n].back()->id = n * EACH + i;
            if (i % 3 == 0)
            {
                points[n].push_back(new CPointLike);
                points[n].back()->x = n * EACH + i;
            }
        }
        delete mids[n].back();  // back to the pool, not to the stash
        mids[n].pop_back();
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < THREADS; ++n) threads.emplace_back(make, n);
    for (std::thread& t : threads) t.join();
    std::set<const void*> seen;
    for (int n = 0; n < THREADS; ++n)
    {
        for (std::size_t i = 0; i < mids[n].size(); ++i)
        {
            EXPECT_EQ(mids[n][i]->id, n * EACH + int(i));
            // A failed insert means two threads were given the same block.
            EXPECT_TRUE(seen.insert(mids[n][i]).second);
        }
        for (std::size_t i = 0; i < points[n].size(); ++i)
        {
            // Points were made only when i % 3 == 0, so entry i stems from step 3 * i.
            EXPECT_EQ(points[n][i]->x, double(n * EACH + 3 * int(i)));
            EXPECT_TRUE(seen.insert(points[n][i]).second);
        }
    }
    for (int n = 0; n < THREADS; ++n)
    {
        for (CMidEntity* e : mids[n]) delete e;
        for (CPointLike* p : points[n]) delete p;
    }
    using TAlloc = CSmallObjectBase<4096, 256, 4>::SMyAllocator;
    const CSmallObjectAllocator& a = *TAlloc::getInstance();
    for (std::size_t size : {sizeof(CMidEntity), sizeof(CPointLike)})
    {
        const CFixedAllocator& pool = a.getPool(a.poolIndex(size));
        // Every chunk empty means that no block, including a leftover from a stash, is still in
        // use.
        EXPECT_EQ(pool.countEmptyChunks(), pool.getChunkCount()) << size;
    }
}

// Objects given back in batches under one lock end as deleted ones do, while another
// thread takes and gives back blocks of the same pool between the batches.
TEST(SmallObject, BatchReleaseGivesTheBlocksBack)
{
    std::vector<CMidEntity*> objects;
    for (int i = 0; i < 5000; ++i)
    {
        objects.push_back(new CMidEntity);
        objects.back()->id = i;
    }
    std::atomic<bool> releasing{true};
    std::thread other(
        [&releasing]()
        {
            std::vector<CMidEntity*> own;
            // The other thread keeps allocating until the batch is done and it has at least 100
            // blocks, so its calls interleave with the batch.
            while (releasing.load() || own.size() < 100)
            {
                own.push_back(new CMidEntity);
                own.back()->id = -1;
            }
            for (CMidEntity* e : own)
            {
                EXPECT_EQ(e->id, -1);
                delete e;
            }
        });
    {
        CMidEntity::CBatchRelease blocks(sizeof(CMidEntity));
        for (std::size_t i = 0; i < objects.size(); ++i)
        {
            EXPECT_EQ(objects[i]->id, int(i));
            // The object is destroyed by hand and its raw block handed to the batch; the blocks go
            // back when blocks is destroyed at the closing brace, before releasing turns false.
            objects[i]->~CMidEntity();
            blocks.release(objects[i]);
        }
    }
    releasing.store(false);
    other.join();
    using TAlloc = CSmallObjectBase<4096, 256, 4>::SMyAllocator;
    const CFixedAllocator& pool =
        TAlloc::getInstance()->getPool(TAlloc::getInstance()->poolIndex(sizeof(CMidEntity)));
    EXPECT_EQ(pool.countEmptyChunks(), pool.getChunkCount());
    // At most one chunk may remain, and it must be empty.
    EXPECT_LE(pool.getChunkCount(), 1u);
}

}  // namespace
