#pragma once

#include "base/HugePages.h"
#include "image/PixelTypes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tvk::base
{
//! Handle to a reference-counted block of count elements split into parts of
//! 2^24 elements, so that a large volume never needs one contiguous
//! allocation. Element i lives in part i >> 24 at offset i & 0xFFFFFF.
//! Copying a handle shares the block; resizing a shared block detaches it.
template <class T>
class CPartedData
{
    static_assert(std::is_trivially_copyable_v<T>, "storage elements are moved as bytes");

public:
    using tElement = T;
    static constexpr int PART_SHIFT = 24;
    static constexpr int PART_SIZE = 1 << PART_SHIFT;
    static constexpr int PART_MASK = PART_SIZE - 1;

    CPartedData() = default;
    explicit CPartedData(int count) { resize(count); }
    CPartedData(const CPartedData& other) : m_block(other.m_block)
    {
        if (m_block) ++m_block->references;
    }
    CPartedData& operator=(const CPartedData& other)
    {
        if (other.m_block != m_block)
        {
            CPartedData copy(other);
            std::swap(m_block, copy.m_block);
        }
        return *this;
    }
    ~CPartedData() { release(); }

    //! Gives the handle a block of count elements (kept, reallocated or new).
    void resize(int count);
    //! Gives the handle a new block of count elements, every one 0. Large parts come
    //! as fresh pages the system zeroes when they are first touched, so a block that is
    //! mostly never written costs neither the time to clear it nor its memory.
    void resizeZeroed(int count);
    //! Drops this handle's reference; the last one frees the block.
    void release();
    void makeRef(const CPartedData& other) { *this = other; }
    //! Sets every element of the block, margins of its owner included.
    T fill(T value)
    {
        if (m_block)
        {
            for (int p = 0; p < m_block->parts; ++p)
            {
                std::fill_n(m_block->table[p], partLength(m_block->count, m_block->parts, p),
                            value);
            }
        }
        return value;
    }

    //! Gives the memory of the huge pages of part p that hold only zeros back to the
    //! system; every element keeps its value. Reading a zeroed block makes its pages
    //! resident on some systems, so that a block read whole but never written would
    //! otherwise hold as much memory as a written one. No other thread may write the
    //! part meanwhile. Answers the bytes given back.
    std::size_t releaseZeroPages(int p) const
    {
        return tvk::base::releaseZeroHugePages(
            m_block->table[p],
            std::size_t(partLength(m_block->count, m_block->parts, p)) * sizeof(T));
    }
    //! The same for every part of the block.
    std::size_t releaseZeroPages() const
    {
        std::size_t released = 0;
        for (int p = 0; p < getParts(); ++p) released += releaseZeroPages(p);
        return released;
    }

    //! Makes the pages of part p resident, on all threads at once, its elements as they
    //! are: for a part that one thread is about to write whole.
    void prefaultPart(int p) const
    {
        tvk::base::prefaultPages(
            m_block->table[p],
            std::size_t(partLength(m_block->count, m_block->parts, p)) * sizeof(T));
    }

    int getCount() const { return m_block ? m_block->count : 0; }
    int getReferences() const { return m_block ? m_block->references : 0; }
    int getParts() const { return m_block ? m_block->parts : 0; }
    //! Number of elements held by part p.
    int getPartLength(int p) const { return partLength(m_block->count, m_block->parts, p); }
    T* getPart(int p) const { return m_block->table[p]; }
    bool hasBlock() const { return m_block != nullptr; }
    bool sharesWith(const CPartedData& other) const { return m_block && m_block == other.m_block; }

    T& at(int i) { return m_block->table[i >> PART_SHIFT][i & PART_MASK]; }
    const T& at(int i) const { return m_block->table[i >> PART_SHIFT][i & PART_MASK]; }
    //! Pointer to element i and, in run, how many elements follow it inside its part.
    T* getRun(int i, int& run) const
    {
        const int p = i >> PART_SHIFT;
        run = partLength(m_block->count, m_block->parts, p) - (i & PART_MASK);
        return m_block->table[p] + (i & PART_MASK);
    }
    //! True when elements first..last lie in one part.
    static bool samePart(int first, int last)
    {
        return (first >> PART_SHIFT) == (last >> PART_SHIFT);
    }

    //! Number of parts for count elements: one more for a remainder or for count 0.
    static int partsFor(int count)
    {
        return (count >> PART_SHIFT) + (((count & PART_MASK) != 0 || count == 0) ? 1 : 0);
    }

private:
    struct SBlock
    {
        int count;
        int references;
        int parts;
        T** table;
    };

    // Elements of part p in use. A block that shrank in place keeps its parts,
    // so the length comes from the count, never beyond what the part holds.
    static int partLength(int count, int /*parts*/, int p)
    {
        const long long left =
            static_cast<long long>(count) - static_cast<long long>(p) * PART_SIZE;
        return static_cast<int>(std::clamp<long long>(left, 0, PART_SIZE));
    }
    // Cuts across a volume touch one voxel per row or plane: with 4 KiB pages
    // nearly every voxel misses the TLB, so large parts ask for huge pages. They
    // start on a huge page as well: a part of a malloc'd block would begin and
    // end in small pages, each written first at the cost of its own page fault.
    // A zeroed part is handed fresh zero pages, never written on this thread.
    static T* allocPart(int n, bool zeroed = false)
    {
        using tvk::base::HUGE_PAGE_SIZE;
        const std::size_t bytes = std::max<std::size_t>(1, std::size_t(n) * sizeof(T));
        void* q = nullptr;
        if (bytes >= tvk::base::CHugePageAllocator<T>::LARGE)
        {
            const std::size_t whole = (bytes + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
            q = std::aligned_alloc(HUGE_PAGE_SIZE, whole);
            // Dropping the pages of a private anonymous range leaves zero pages behind.
            if (q && zeroed && madvise(q, whole, MADV_DONTNEED) != 0) std::memset(q, 0, whole);
        }
        else
            q = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
        if (!q) throw tvk::img::CBadAllocation();
        adviseHugePages(q, bytes);
        return static_cast<T*>(q);
    }
    static void adviseHugePages(void* p, std::size_t bytes)
    {
        tvk::base::adviseHugePages(p, bytes);
    }
    static void destroyStorage(SBlock* block);
    static SBlock* createStorage(int count, bool zeroed = false);
    static void reallocate(SBlock* block, int count);

    SBlock* m_block = nullptr;
};

template <class T>
void CPartedData<T>::destroyStorage(SBlock* block)
{
    if (!block) return;
    if (block->table)
    {
        for (int p = block->parts - 1; p >= 0; --p) std::free(block->table[p]);
        std::free(block->table);
    }
    delete block;
}

template <class T>
typename CPartedData<T>::SBlock* CPartedData<T>::createStorage(int count, bool zeroed)
{
    const int parts = partsFor(count);
    SBlock* block = new (std::nothrow) SBlock{count, 1, 0, nullptr};
    if (!block) throw tvk::img::CBadAllocation();
    block->table = static_cast<T**>(std::calloc(std::size_t(parts), sizeof(T*)));
    if (!block->table)
    {
        delete block;
        throw tvk::img::CBadAllocation();
    }
    try
    {
        for (int p = 0; p < parts; ++p)
        {
            block->table[p] = allocPart(partLength(count, parts, p), zeroed);
            block->parts = p + 1;
        }
    }
    catch (...)
    {
        destroyStorage(block);
        throw;
    }
    return block;
}

template <class T>
void CPartedData<T>::reallocate(SBlock* block, int count)
{
    // Every allocation happens before the block changes, so a failure leaves it whole.
    const int oldParts = block->parts;
    const int parts = partsFor(count);
    const int last = partLength(count, parts, parts - 1);
    if (parts <= oldParts)
    {
        const std::size_t bytes = std::max<std::size_t>(1, std::size_t(last) * sizeof(T));
        void* q = std::realloc(block->table[parts - 1], bytes);
        if (!q) throw tvk::img::CBadAllocation();
        adviseHugePages(q, bytes);
        block->table[parts - 1] = static_cast<T*>(q);
        for (int p = oldParts - 1; p >= parts; --p)
        {
            std::free(block->table[p]);
            block->table[p] = nullptr;
        }
        // A table that cannot shrink stays as it is.
        if (void* t = std::realloc(block->table, std::size_t(parts) * sizeof(T*)))
        {
            block->table = static_cast<T**>(t);
        }
    }
    else
    {
        T** table = static_cast<T**>(std::calloc(std::size_t(parts), sizeof(T*)));
        if (!table) throw tvk::img::CBadAllocation();
        std::copy_n(block->table, oldParts, table);
        try
        {
            for (int p = oldParts; p < parts; ++p)
            {
                table[p] = allocPart(p == parts - 1 ? last : PART_SIZE);
            }
            void* q = std::realloc(table[oldParts - 1], std::size_t(PART_SIZE) * sizeof(T));
            if (!q) throw tvk::img::CBadAllocation();
            adviseHugePages(q, std::size_t(PART_SIZE) * sizeof(T));
            table[oldParts - 1] = static_cast<T*>(q);
        }
        catch (...)
        {
            for (int p = oldParts; p < parts; ++p) std::free(table[p]);
            std::free(table);
            throw;
        }
        std::free(block->table);
        block->table = table;
    }
    block->parts = parts;
    block->count = count;
}

template <class T>
void CPartedData<T>::resize(int count)
{
    if (count < 0) throw tvk::img::CBadAllocation();
    if (m_block && m_block->references < 2)
    {
        if (count > m_block->count || count < (m_block->count >> 1))
        {
            reallocate(m_block, count);
        }
        else
        {
            m_block->count = count;
        }
        return;
    }
    SBlock* block = createStorage(count);
    release();
    m_block = block;
}

template <class T>
void CPartedData<T>::resizeZeroed(int count)
{
    if (count < 0) throw tvk::img::CBadAllocation();
    // Allocated before the old block goes: a failure leaves the handle as it was.
    SBlock* block = createStorage(count, true);
    release();
    m_block = block;
}

template <class T>
void CPartedData<T>::release()
{
    if (!m_block) return;
    SBlock* block = m_block;
    m_block = nullptr;
    if (--block->references <= 0) destroyStorage(block);
}

}  // namespace tvk::base
