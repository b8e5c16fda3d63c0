#pragma once

#include "base/Lock.h"
#include "base/Singleton.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tvk::base
{
//! One pool of fixed-size blocks carved from chunks of at most 255 blocks.
class CFixedAllocator
{
public:
    //! Blocks of one stretch of memory; freed blocks link through their first
    //! byte, those never handed out are the last ones (a new chunk's memory is
    //! first touched by the objects placed in it, not under the allocator's lock).
    struct SChunk
    {
        unsigned char* data;
        unsigned char firstFreeBlock;
        unsigned char freeBlocks;
        unsigned char untouchedBlocks;
    };

    CFixedAllocator(int blockSize, std::size_t chunkSize);
    ~CFixedAllocator();
    CFixedAllocator(const CFixedAllocator&) = delete;
    CFixedAllocator& operator=(const CFixedAllocator&) = delete;

    //! A block, or null when no memory could be had.
    void* allocate();
    //! Gives the block back to the chunk that owns it; an unknown address is ignored.
    void deallocate(void* p);
    //! Frees the wholly free chunk, if any; true when one was freed.
    bool trimEmptyChunk();
    //! Shrinks the chunk array to its size; true when it shrank.
    bool trimChunkList();

    int getBlockSize() const { return m_blockSize; }
    int getBlocksPerChunk() const { return m_blocksPerChunk; }
    std::size_t getChunkCount() const { return m_chunks.size(); }
    //! Number of chunks whose blocks are all free.
    std::size_t countEmptyChunks() const;

private:
    // Finds the owner of a released block: few chunks are searched outwards from
    // the previous release; many through the address index, since decimation
    // frees in an order unrelated to the order of allocation.
    int findOwner(const unsigned char* p) const;
    bool owns(int i, const unsigned char* p) const;
    bool makeNewChunk();
    //! Frees the last chunk's memory and drops its record.
    void removeLastChunk();
    //! Exchanges two chunk records (and their index entries).
    void swapChunks(int a, int b);
    void setHasFree(int i, bool hasFree);
    int firstChunkWithFree();

    // Address index: the chunk starting in each window of 2^shift bytes (at most
    // one, since every chunk is at least that long). Open addressing, linear probing.
    void indexInsert(std::uintptr_t key, int chunk);
    void indexErase(std::uintptr_t key);
    void indexUpdate(std::uintptr_t key, int chunk);
    int indexFind(std::uintptr_t key) const;
    bool indexReserve(std::size_t count);
    std::size_t indexSlot(std::uintptr_t key) const;
    std::uintptr_t keyOf(const unsigned char* p) const
    {
        return reinterpret_cast<std::uintptr_t>(p) >> m_shift;
    }

    // Chunk memory comes from regions mapped for this pool, not from one heap
    // allocation per chunk: a mesh of millions of entities needs hundreds of
    // thousands of chunks, and large regions can be backed by huge pages.
    struct SRegion
    {
        unsigned char* base;
        std::size_t size;
        std::size_t used;  // bytes carved into chunks so far
        std::size_t live;  // chunks handed out and not given back
    };
    //! Memory for one chunk, or null.
    unsigned char* takeChunkMemory();
    //! Takes back a chunk's memory; a region with no chunk left is unmapped.
    void giveChunkMemory(unsigned char* data);
    bool mapRegion();

    int m_blockSize;
    unsigned char m_blocksPerChunk;
    std::size_t m_chunkStride;  // chunk bytes rounded up to the heap's alignment
    std::vector<SRegion> m_regions;
    std::vector<unsigned char*> m_spareChunkMemory;
    std::size_t m_mappedBytes = 0;
    std::vector<SChunk> m_chunks;
    int m_allocChunk = -1;    // chunk the next allocation tries first
    int m_releaseChunk = -1;  // chunk of the last release
    int m_emptyChunk = -1;    // the one wholly free chunk kept for reuse

    // One bit per chunk that has a free block: finds the first such chunk
    // without walking every full one.
    std::vector<std::uint64_t> m_hasFree;
    std::size_t m_hasFreeHint = 0;  // no set bit in words below this

    unsigned m_shift;
    struct SIndexEntry
    {
        std::uintptr_t key;  // KEY_NONE when free
        int chunk;
    };
    static constexpr std::uintptr_t KEY_NONE = ~std::uintptr_t(0);
    std::vector<SIndexEntry> m_index;
    std::size_t m_indexCount = 0;
};

//! Pools of blocks per size class in alignment steps up to the largest small size;
//! larger requests go to the general heap.
class CSmallObjectAllocator
{
public:
    CSmallObjectAllocator(std::size_t chunkSize, std::size_t maxObjectSize, std::size_t alignment);
    ~CSmallObjectAllocator();
    CSmallObjectAllocator(const CSmallObjectAllocator&) = delete;
    CSmallObjectAllocator& operator=(const CSmallObjectAllocator&) = delete;

    //! Never null; throws std::bad_alloc when no memory is left.
    void* allocate(std::size_t size);
    //! The size must be the one the block was allocated with.
    void deallocate(void* p, std::size_t size);
    //! Gives back wholly free chunks and spare array capacity; true when any went.
    bool trimExcessMemory();

    int getPoolCount() const { return m_poolCount; }
    const CFixedAllocator& getPool(int i) const { return *m_pools[i]; }
    //! Pool index of a size (0 counts as 1).
    int poolIndex(std::size_t size) const;

private:
    CFixedAllocator** m_pools;
    int m_poolCount;
    int m_maxObjectSize;
    int m_alignment;
};

//! Base whose new and delete use the pooled allocator under one class lock.
template <std::size_t ChunkSize, std::size_t MaxObjectSize, std::size_t Alignment>
class CSmallObjectBase
{
public:
    //! The process-wide allocator; dies after every other singleton.
    class SMyAllocator : public CSmallObjectAllocator, public CSingleton<SMyAllocator, 65535>
    {
    public:
        SMyAllocator() : CSmallObjectAllocator(ChunkSize, MaxObjectSize, Alignment) {}
    };

    using CClassLockable = CLibraryLockableClass<CSmallObjectBase>;
    using CClassLock = typename CClassLockable::CLock;

    //! While it lives, new on the thread that made it takes blocks of the two
    //! sizes from a stash refilled many at a time under one lock, for threads
    //! that build many objects side by side. Unused blocks go back at its end.
    class CThreadStash
    {
    public:
        CThreadStash(std::size_t size1, std::size_t size2) : m_sizes{size1, size2}, m_outer(t_stash)
        {
            t_stash = this;
        }
        ~CThreadStash()
        {
            t_stash = m_outer;
            CClassLock guard;
            for (int k = 0; k < 2; ++k)
                while (m_count[k] > 0)
                    SMyAllocator::getInstance()->deallocate(m_blocks[k][--m_count[k]], m_sizes[k]);
        }
        CThreadStash(const CThreadStash&) = delete;
        CThreadStash& operator=(const CThreadStash&) = delete;

        //! A block of the size, or null when the stash does not keep that size.
        void* take(std::size_t size)
        {
            for (int k = 0; k < 2; ++k)
                if (size == m_sizes[k])
                {
                    if (m_count[k] == 0) refill(k);
                    return m_blocks[k][--m_count[k]];
                }
            return nullptr;
        }

    private:
        static constexpr int BATCH = 64;
        void refill(int k)
        {
            {
                CClassLock guard;
                SMyAllocator* a = SMyAllocator::getInstance();
                while (m_count[k] < BATCH) m_blocks[k][m_count[k]++] = a->allocate(m_sizes[k]);
            }
            // Handed out from the end: in the pool's order.
            for (int i = 0, j = BATCH - 1; i < j; ++i, --j)
                std::swap(m_blocks[k][i], m_blocks[k][j]);
        }

        std::size_t m_sizes[2];
        void* m_blocks[2][BATCH];
        int m_count[2] = {0, 0};
        CThreadStash* m_outer;
    };

    static void* operator new(std::size_t size)
    {
        if (CThreadStash* stash = t_stash)
            if (void* p = stash->take(size)) return p;
        CClassLock guard;
        return SMyAllocator::getInstance()->allocate(size);
    }
    static void operator delete(void* p, std::size_t size) noexcept
    {
        CClassLock guard;
        SMyAllocator::getInstance()->deallocate(p, size);
    }
    //! Gives blocks of one size, allocated by operator new, back under the
    //! allocator's lock, taken once per batch: freeing millions of objects one lock
    //! each costs as much again.
    class CBatchRelease
    {
    public:
        explicit CBatchRelease(std::size_t size)
            : m_allocator(SMyAllocator::getInstance()), m_size(size)
        {
        }
        CBatchRelease(const CBatchRelease&) = delete;
        CBatchRelease& operator=(const CBatchRelease&) = delete;

        void release(void* p) noexcept
        {
            m_allocator->deallocate(p, m_size);
            if (++m_count < BATCH) return;
            // Other threads get their turn between batches.
            m_count = 0;
            CClassLockable::unlock();
            CClassLockable::lock();
        }

    private:
        static constexpr int BATCH = 256;
        CClassLock m_guard;  // first: the allocator is looked up under the lock
        SMyAllocator* m_allocator;
        std::size_t m_size;
        int m_count = 0;
    };

    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

protected:
    CSmallObjectBase() = default;
    ~CSmallObjectBase() = default;

private:
    static inline thread_local CThreadStash* t_stash = nullptr;
};

//! Small object deleted through a base pointer: the deleting destructor passes
//! the most derived size.
template <std::size_t ChunkSize = 4096, std::size_t MaxObjectSize = 256, std::size_t Alignment = 4>
class CSmallObject : public CSmallObjectBase<ChunkSize, MaxObjectSize, Alignment>
{
public:
    virtual ~CSmallObject() = default;
};

//! Small object without a virtual destructor: released with its static size.
template <std::size_t ChunkSize = 4096, std::size_t MaxObjectSize = 256, std::size_t Alignment = 4>
class CSmallValueObject : public CSmallObjectBase<ChunkSize, MaxObjectSize, Alignment>
{
protected:
    CSmallValueObject() = default;
    ~CSmallValueObject() = default;
};

}  // namespace tvk::base
