/*
 * Hands out fixed-size blocks from pools and routes requests of any size to them or to the heap. A
 * CFixedAllocator splits chunks of 8 to 255 blocks from mapped regions that grow with the pool.
 * Freed blocks are linked through their first byte. A per-chunk bitmap finds a chunk with room,
 * and in large pools an address index keyed by 2^shift windows finds the owner of a released
 * block. Deallocation keeps one wholly free chunk and gives back a second one, and a region is
 * unmapped once its last chunk returns. CSmallObjectAllocator keeps one pool per alignment step,
 * passes larger sizes to malloc and free, and takes no lock of its own.
 */
#include "base/SmallObject.h"

#include "base/MappedMemory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tvk::base
{
namespace
{
// Pools of up to this many chunks search outwards from the previous release;
// larger ones check that chunk and then ask the address index.
constexpr int NEAR_SEARCH_CHUNKS = 8;

// Regions grow with the pool (each as large as all before it), from a small
// first one for pools that hold a few objects to a cap that keeps the memory a
// grown pool holds without use small.
constexpr std::size_t FIRST_REGION = std::size_t(64) << 10;
constexpr std::size_t LARGEST_REGION = std::size_t(64) << 20;

//! The allocation failure with the toolkit's text.
class CBadAllocation : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// Neighbouring windows land in neighbouring slots, so the up to three probes of
// one lookup share a cache line; the high bits fold in against clustering.
std::size_t hashKey(std::uintptr_t key, std::size_t mask)
{
    return static_cast<std::size_t>(key ^ (key >> 20)) & mask;
}
}  // namespace

CFixedAllocator::CFixedAllocator(int blockSize, std::size_t chunkSize) : m_blockSize(blockSize)
{
    // Clamped to 8..255 so block indices and counts fit an unsigned char: chunkSize 4096 with
    // 4-byte blocks gives 1024, cut to 255, and 1024-byte blocks give 4, raised to 8.
    std::size_t n = chunkSize / static_cast<std::size_t>(blockSize);
    n = std::min<std::size_t>(std::max<std::size_t>(n, 8), 255);
    m_blocksPerChunk = static_cast<unsigned char>(n);
    std::size_t bytes = n * static_cast<std::size_t>(blockSize);
    m_chunkStride = (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    // Ends at the largest shift with 2^shift <= bytes, so each chunk spans one to two windows: 255
    // blocks of 4 bytes give 1020 bytes and shift 9 (512 <= 1020 < 1024).
    m_shift = 0;
    while ((std::size_t(2) << m_shift) <= bytes) ++m_shift;
}

CFixedAllocator::~CFixedAllocator()
{
    for (const SRegion& r : m_regions) unmapMemory(r.base, r.size);
}

bool CFixedAllocator::mapRegion()
{
    // Each region is as large as all mapped so far, held between 64 KiB and 64 MiB and at least
    // one chunk: 64 KiB, 64 KiB, 128 KiB, 256 KiB and so on.
    std::size_t size =
        std::max(std::min(LARGEST_REGION, std::max(FIRST_REGION, m_mappedBytes)), m_chunkStride);
    auto* base = static_cast<unsigned char*>(mapMemory(size));
    if (!base) return false;
    try
    {
        m_regions.push_back(SRegion{base, size, 0, 0});
    }
    catch (const std::bad_alloc&)
    {
        // A region that cannot be recorded is unmapped at once, since no entry would unmap it
        // later.
        unmapMemory(base, size);
        return false;
    }
    m_mappedBytes += size;
    return true;
}

unsigned char* CFixedAllocator::takeChunkMemory()
{
    // Returned chunk memory is reused first, last in first out; its region's live count is found
    // by a linear scan.
    if (!m_spareChunkMemory.empty())
    {
        unsigned char* data = m_spareChunkMemory.back();
        m_spareChunkMemory.pop_back();
        for (SRegion& r : m_regions)
            if (r.base <= data && data < r.base + r.size)
            {
                ++r.live;
                break;
            }
        return data;
    }
    // New chunks come only from the newest region; when its tail is shorter than a chunk, a new
    // region is mapped and that tail stays unused.
    if (m_regions.empty() || m_regions.back().size - m_regions.back().used < m_chunkStride)
        if (!mapRegion()) return nullptr;
    SRegion& r = m_regions.back();
    unsigned char* data = r.base + r.used;
    r.used += m_chunkStride;
    ++r.live;
    return data;
}

void CFixedAllocator::giveChunkMemory(unsigned char* data)
{
    auto r =
        std::find_if(m_regions.rbegin(), m_regions.rend(),
                     [data](const SRegion& s) { return s.base <= data && data < s.base + s.size; });
    if (r == m_regions.rend()) return;
    if (--r->live > 0)
    {
        try
        {
            m_spareChunkMemory.push_back(data);
            return;
        }
        catch (const std::bad_alloc&)
        {
            ++r->live;  // kept as lost until its region empties
            return;
        }
    }
    // The region's spare entries are purged before it is unmapped, so takeChunkMemory never hands
    // out unmapped memory.
    const unsigned char* lo = r->base;
    const unsigned char* hi = r->base + r->size;
    m_spareChunkMemory.erase(
        std::remove_if(m_spareChunkMemory.begin(), m_spareChunkMemory.end(),
                       [lo, hi](const unsigned char* p) { return lo <= p && p < hi; }),
        m_spareChunkMemory.end());
    unmapMemory(r->base, r->size);
    m_mappedBytes -= r->size;
    // next(r).base() turns the reverse iterator into a forward one at the same element.
    m_regions.erase(std::next(r).base());
}

std::size_t CFixedAllocator::countEmptyChunks() const
{
    return static_cast<std::size_t>(std::count_if(m_chunks.begin(), m_chunks.end(),
                                                  [this](const SChunk& c)
                                                  { return c.freeBlocks == m_blocksPerChunk; }));
}

bool CFixedAllocator::owns(int i, const unsigned char* p) const
{
    const SChunk& c = m_chunks[static_cast<std::size_t>(i)];
    // Only the block bytes count, not the stride padding behind them.
    return c.data <= p && p < c.data + static_cast<std::size_t>(m_blockSize) * m_blocksPerChunk;
}

void CFixedAllocator::setHasFree(int i, bool hasFree)
{
    std::size_t w = static_cast<std::size_t>(i) >> 6;
    std::uint64_t bit = std::uint64_t(1) << (i & 63);
    if (hasFree)
    {
        m_hasFree[w] |= bit;
        // Setting lowers the hint, while clearing leaves it; firstChunkWithFree moves it past
        // words that became zero.
        m_hasFreeHint = std::min(m_hasFreeHint, w);
    }
    else
        m_hasFree[w] &= ~bit;
}

int CFixedAllocator::firstChunkWithFree()
{
    while (m_hasFreeHint < m_hasFree.size() && m_hasFree[m_hasFreeHint] == 0) ++m_hasFreeHint;
    if (m_hasFreeHint == m_hasFree.size()) return -1;
    // Hint word 2 holding 0b1000 gives chunk 2*64+3 = 131.
    return static_cast<int>((m_hasFreeHint << 6) +
                            static_cast<std::size_t>(__builtin_ctzll(m_hasFree[m_hasFreeHint])));
}

std::size_t CFixedAllocator::indexSlot(std::uintptr_t key) const
{
    // The table is a power of two at most half full, so probing always stops at the key or at a
    // free slot.
    std::size_t mask = m_index.size() - 1;
    std::size_t s = hashKey(key, mask);
    while (m_index[s].key != key && m_index[s].key != KEY_NONE) s = (s + 1) & mask;
    return s;
}

bool CFixedAllocator::indexReserve(std::size_t count)
{
    // Keeps the load at or below one half: 33 entries in 64 slots need 66, so the table grows to
    // 128. On failure the old table stays in place.
    if (count * 2 <= m_index.size()) return true;
    std::size_t cap = m_index.empty() ? 64 : m_index.size();
    while (cap < count * 2) cap *= 2;
    std::vector<SIndexEntry> old;
    try
    {
        old.assign(cap, SIndexEntry{KEY_NONE, -1});
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    old.swap(m_index);
    for (const SIndexEntry& e : old)
        if (e.key != KEY_NONE) m_index[indexSlot(e.key)] = e;
    return true;
}

void CFixedAllocator::indexInsert(std::uintptr_t key, int chunk)
{
    m_index[indexSlot(key)] = SIndexEntry{key, chunk};
    ++m_indexCount;
}

void CFixedAllocator::indexUpdate(std::uintptr_t key, int chunk)
{
    m_index[indexSlot(key)].chunk = chunk;
}

int CFixedAllocator::indexFind(std::uintptr_t key) const
{
    if (m_index.empty()) return -1;
    const SIndexEntry& e = m_index[indexSlot(key)];
    return e.key == key ? e.chunk : -1;
}

void CFixedAllocator::indexErase(std::uintptr_t key)
{
    std::size_t mask = m_index.size() - 1;
    std::size_t hole = indexSlot(key);
    if (m_index[hole].key != key) return;
    --m_indexCount;
    // Backward shift keeps every probe sequence unbroken without tombstones.
    std::size_t s = hole;
    for (;;)
    {
        s = (s + 1) & mask;
        if (m_index[s].key == KEY_NONE) break;
        std::size_t home = hashKey(m_index[s].key, mask);
        // The entry at s may fill the hole only when its home is outside the cyclic range (hole,
        // s], or lookups would stop short of it. With hole 10 and s 12, home 11 stays and home 9
        // moves.
        bool movable = hole <= s ? (home <= hole || home > s) : (home <= hole && home > s);
        if (movable)
        {
            m_index[hole] = m_index[s];
            hole = s;
        }
    }
    m_index[hole] = SIndexEntry{KEY_NONE, -1};
}

int CFixedAllocator::findOwner(const unsigned char* p) const
{
    const int n = static_cast<int>(m_chunks.size());
    if (n == 0) return -1;
    const int start = m_releaseChunk < 0 ? 0 : m_releaseChunk;
    if (owns(start, p)) return start;
    if (n <= NEAR_SEARCH_CHUNKS)
    {
        for (int lo = start - 1, hi = start + 1; lo >= 0 || hi < n; --lo, ++hi)
        {
            if (hi < n && owns(hi, p)) return hi;
            if (lo >= 0 && owns(lo, p)) return lo;
        }
        return -1;
    }
    // A chunk is shorter than 2^(shift+1) bytes, so its start lies in p's window
    // or one of the two before it.
    const std::uintptr_t key = keyOf(p);
    // k <= key keeps key - k from wrapping. With shift 9, a chunk at 0x10100 (window 0x80) holds a
    // block at 0x104F8 (window 0x82), found on the third probe.
    for (std::uintptr_t k = 0; k < 3 && k <= key; ++k)
    {
        const int c = indexFind(key - k);
        if (c >= 0 && owns(c, p)) return c;
    }
    return -1;
}

bool CFixedAllocator::makeNewChunk()
{
    std::size_t size = m_chunks.size();
    try
    {
        // Everything that can fail grows before chunk memory is taken, so the push_back and
        // indexInsert below cannot fail after memory is held. The bitmap gains words when bit
        // index size would lie past its end.
        if (size == m_chunks.capacity()) m_chunks.reserve(size == 0 ? 8 : size * 2);
        if (((size + 64) >> 6) > m_hasFree.size())
            m_hasFree.resize(m_hasFree.size() + std::max<std::size_t>(m_hasFree.size(), 1), 0);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (!indexReserve(size + 1)) return false;
    unsigned char* data = takeChunkMemory();
    if (!data) return false;
    // firstFreeBlock is not read until a block is freed, since the list is used only while
    // freeBlocks exceeds untouchedBlocks.
    m_chunks.push_back(SChunk{data, 0, m_blocksPerChunk, m_blocksPerChunk});
    int idx = static_cast<int>(size);
    indexInsert(keyOf(data), idx);
    setHasFree(idx, true);
    m_allocChunk = idx;
    m_releaseChunk = 0;
    return true;
}

void* CFixedAllocator::allocate()
{
    if (m_allocChunk < 0 || m_chunks[static_cast<std::size_t>(m_allocChunk)].freeBlocks == 0)
    {
        // A full or missing current chunk is replaced first by the kept empty chunk, then by the
        // lowest chunk with a free block, and last by a new chunk. Allocating from the kept chunk
        // drops its marker.
        if (m_emptyChunk >= 0)
        {
            m_allocChunk = m_emptyChunk;
            m_emptyChunk = -1;
        }
        else
        {
            int c = firstChunkWithFree();
            if (c >= 0)
                m_allocChunk = c;
            else if (!makeNewChunk())
                return nullptr;
        }
    }
    else if (m_allocChunk == m_emptyChunk)
        m_emptyChunk = -1;

    SChunk& c = m_chunks[static_cast<std::size_t>(m_allocChunk)];
    unsigned char* block;
    // The free count covers the linked blocks plus the untouched tail, so a larger count means the
    // list is non-empty. Otherwise block n - untouched is next: with 255 untouched that is block
    // 0, then block 1.
    if (c.freeBlocks > c.untouchedBlocks)
    {
        block = c.data + static_cast<std::size_t>(c.firstFreeBlock) * m_blockSize;
        c.firstFreeBlock = *block;
    }
    else
        block = c.data + static_cast<std::size_t>(m_blocksPerChunk - c.untouchedBlocks--) *
                             static_cast<std::size_t>(m_blockSize);
    if (--c.freeBlocks == 0) setHasFree(m_allocChunk, false);
    return block;
}

void CFixedAllocator::swapChunks(int a, int b)
{
    if (a == b) return;
    SChunk& ca = m_chunks[static_cast<std::size_t>(a)];
    SChunk& cb = m_chunks[static_cast<std::size_t>(b)];
    // The references stay on slots a and b, so the index and the bits are set for the records' new
    // places.
    std::swap(ca, cb);
    indexUpdate(keyOf(ca.data), a);
    indexUpdate(keyOf(cb.data), b);
    setHasFree(a, ca.freeBlocks > 0);
    setHasFree(b, cb.freeBlocks > 0);
}

void CFixedAllocator::removeLastChunk()
{
    int last = static_cast<int>(m_chunks.size()) - 1;
    SChunk& c = m_chunks.back();
    indexErase(keyOf(c.data));
    giveChunkMemory(c.data);
    // The bit is cleared so firstChunkWithFree never returns an index past the array.
    setHasFree(last, false);
    m_chunks.pop_back();
}

void CFixedAllocator::deallocate(void* ptr)
{
    auto* p = static_cast<unsigned char*>(ptr);
    int owner = findOwner(p);
    if (owner < 0) return;
    m_releaseChunk = owner;
    SChunk& c = m_chunks[static_cast<std::size_t>(owner)];
    *p = c.firstFreeBlock;
    c.firstFreeBlock = static_cast<unsigned char>(static_cast<std::size_t>(p - c.data) /
                                                  static_cast<std::size_t>(m_blockSize));
    if (c.freeBlocks++ == 0) setHasFree(owner, true);
    if (c.freeBlocks != m_blocksPerChunk) return;

    // Two wholly free chunks: if the new one is last it goes and the older one becomes the release
    // chunk. Otherwise the older one is moved to the end and removed, and the release chunk's
    // index is unchanged.
    if (m_emptyChunk >= 0 && m_emptyChunk != m_releaseChunk)
    {
        int last = static_cast<int>(m_chunks.size()) - 1;
        if (last == m_releaseChunk)
            m_releaseChunk = m_emptyChunk;
        else if (last != m_emptyChunk)
            swapChunks(m_emptyChunk, last);
        removeLastChunk();
        // The last test comes first because that index is past the end after removal. A moved or
        // full current chunk gives way to the empty release chunk.
        if (m_allocChunk == last ||
            (m_allocChunk >= 0 && m_chunks[static_cast<std::size_t>(m_allocChunk)].freeBlocks == 0))
            m_allocChunk = m_releaseChunk;
    }
    m_emptyChunk = m_releaseChunk;
}

bool CFixedAllocator::trimEmptyChunk()
{
    if (m_emptyChunk < 0) return false;
    int e = m_emptyChunk;
    int last = static_cast<int>(m_chunks.size()) - 1;
    // Only the last record can be removed, so the empty chunk is swapped there first.
    swapChunks(e, last);
    removeLastChunk();
    if (m_chunks.empty())
    {
        m_allocChunk = -1;
        m_releaseChunk = -1;
    }
    else
    {
        // Markers follow their chunk; those of the freed chunk move to the ends.
        if (m_releaseChunk == e)
            m_releaseChunk = 0;
        else if (m_releaseChunk == last)
            m_releaseChunk = e;
        if (m_allocChunk == e)
            m_allocChunk = static_cast<int>(m_chunks.size()) - 1;
        else if (m_allocChunk == last)
            m_allocChunk = e;
    }
    m_emptyChunk = -1;
    return true;
}

bool CFixedAllocator::trimChunkList()
{
    if (m_chunks.capacity() <= m_chunks.size()) return false;
    std::vector<SChunk>(m_chunks.begin(), m_chunks.end()).swap(m_chunks);
    return true;
}

CSmallObjectAllocator::CSmallObjectAllocator(std::size_t chunkSize, std::size_t maxObjectSize,
                                             std::size_t alignment)
    : m_pools(nullptr),
      m_poolCount(static_cast<int>((maxObjectSize + alignment - 1) / alignment)),
      m_maxObjectSize(static_cast<int>(maxObjectSize)),
      m_alignment(static_cast<int>(alignment))
{
    // Null-initialised so the cleanup can delete every slot before rethrowing. Pool i holds blocks
    // of alignment*(i+1) bytes: 256 and 4 give 64 pools of 4 to 256 bytes.
    m_pools = new CFixedAllocator*[static_cast<std::size_t>(m_poolCount)]();
    try
    {
        for (int i = 0; i < m_poolCount; ++i)
            m_pools[i] = new CFixedAllocator(m_alignment * (i + 1), chunkSize);
    }
    catch (...)
    {
        for (int i = 0; i < m_poolCount; ++i) delete m_pools[i];
        delete[] m_pools;
        throw;
    }
}

CSmallObjectAllocator::~CSmallObjectAllocator()
{
    for (int i = 0; i < m_poolCount; ++i) delete m_pools[i];
    delete[] m_pools;
}

int CSmallObjectAllocator::poolIndex(std::size_t size) const
{
    // Rounds up to the step: with alignment 4, size 5 gives (5+3)/4 - 1 = 1, the pool of 8-byte
    // blocks.
    if (size == 0) size = 1;
    return static_cast<int>((size + static_cast<std::size_t>(m_alignment) - 1) /
                            static_cast<std::size_t>(m_alignment)) -
           1;
}

void* CSmallObjectAllocator::allocate(std::size_t size)
{
    if (size > static_cast<std::size_t>(m_maxObjectSize))
    {
        void* p = std::malloc(size);
        if (!p) throw CBadAllocation();
        return p;
    }
    CFixedAllocator& pool = *m_pools[poolIndex(size)];
    void* p = pool.allocate();
    // After a failure every pool gives back its excess, then the pool gets one more try before the
    // throw.
    if (!p && trimExcessMemory()) p = pool.allocate();
    if (!p) throw CBadAllocation();
    return p;
}

void CSmallObjectAllocator::deallocate(void* p, std::size_t size)
{
    if (!p) return;
    // The size alone picks the route, so it must match the allocation's.
    if (size > static_cast<std::size_t>(m_maxObjectSize))
    {
        std::free(p);
        return;
    }
    m_pools[poolIndex(size)]->deallocate(p);
}

bool CSmallObjectAllocator::trimExcessMemory()
{
    bool found = false;
    // The call stands before || so every pool is trimmed even after one succeeds.
    for (int i = 0; i < m_poolCount; ++i) found = m_pools[i]->trimEmptyChunk() || found;
    for (int i = 0; i < m_poolCount; ++i) found = m_pools[i]->trimChunkList() || found;
    return found;
}

}  // namespace tvk::base
