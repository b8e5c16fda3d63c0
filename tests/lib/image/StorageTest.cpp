/*
 * Tests two reference-counted element stores through one typed suite. CPartedData splits its
 * elements into parts of 2^24 and addresses element i as part i / 2^24 at offset i % 2^24;
 * CRefData is the other store. Resizes keep the leading elements, a resize of a shared block
 * detaches only the handle that resized, and resizeZeroed always gives a new block of zeros. Two
 * tests use mincore to read which huge pages are resident: the zero pages handed back by
 * releaseZeroPages, and a part made resident by prefaultPart.
 */
#include "image/PartedData.h"
#include "image/RefData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using tvk::base::CPartedData;
using tvk::base::CRefData;
using tvk::img::CBadAllocation;

namespace
{
// Elements per part: every part except the last holds exactly this many.
constexpr int PART = 1 << 24;

// Writes i * 7 + 3, narrowed to 16 bits, so each value depends on its index; every check
// recomputes the same narrowed value.
template <class S>
void fillIota(S& s)
{
    for (int i = 0; i < s.getCount(); ++i) s.at(i) = static_cast<std::int16_t>(i * 7 + 3);
}
}  // namespace

TEST(PartedData, PartCountFollowsTheElementCount)
{
    struct Case
    {
        int count;
        int parts;
        int lastPart;
    };
    // An empty store still has one part of length 0, and 2^24 + 1 elements need a second part
    // holding one element.
    const Case cases[] = {
        {0, 1, 0}, {1, 1, 1}, {PART, 1, PART}, {PART + 1, 2, 1}, {2 * PART, 2, PART}};
    for (const Case& c : cases)
    {
        CPartedData<std::uint8_t> d(c.count);
        EXPECT_EQ(d.getCount(), c.count);
        EXPECT_EQ(d.getParts(), c.parts) << c.count;
        EXPECT_EQ(d.getPartLength(d.getParts() - 1), c.lastPart) << c.count;
    }
}

TEST(PartedData, ElementAddressIsPartAndOffset)
{
    // With PART + 5 elements, index PART - 1 is the last element of part 0 and PART + 4 is the
    // fifth of part 1.
    CPartedData<std::uint8_t> d(PART + 5);
    d.at(PART - 1) = 11;
    d.at(PART + 4) = 22;
    EXPECT_EQ(d.getPart(0)[PART - 1], 11);
    EXPECT_EQ(d.getPart(1)[4], 22);
}

// Growing across a part boundary and shrinking back keep the leading elements.
TEST(PartedData, ReallocationKeepsLeadingElementsAcrossParts)
{
    CPartedData<std::int16_t> d(PART - 10);
    fillIota(d);
    // Growing from PART - 10 to 2 * PART + 3 elements fills part 1 and adds a part of 3.
    d.resize(2 * PART + 3);
    ASSERT_EQ(d.getParts(), 3);
    EXPECT_EQ(d.getPartLength(1), PART);
    EXPECT_EQ(d.getPartLength(2), 3);
    for (int i : {0, 1000, PART - 11}) EXPECT_EQ(d.at(i), static_cast<std::int16_t>(i * 7 + 3));
    d.at(2 * PART + 2) = 5;  // the last element is addressable
    // Shrinking to 100 elements goes back to a single part and keeps the first 100 values.
    d.resize(100);
    EXPECT_EQ(d.getParts(), 1);
    EXPECT_EQ(d.getCount(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(d.at(i), static_cast<std::int16_t>(i * 7 + 3));
}

TEST(PartedData, FillReachesEveryPart)
{
    CPartedData<std::uint8_t> d(PART + 2);
    EXPECT_EQ(d.fill(9), 9);
    EXPECT_EQ(d.at(0), 9);
    EXPECT_EQ(d.at(PART - 1), 9);
    EXPECT_EQ(d.at(PART + 1), 9);
}

// A block that shrank in place keeps its parts; a fill must still stay inside them.
TEST(PartedData, BlockShrunkInPlaceStaysConsistent)
{
    CPartedData<std::uint8_t> d(PART + 100);
    // The address is kept so that the shrink can be shown not to move the first part.
    std::uint8_t* firstPart = d.getPart(0);
    d.resize(PART - 5);  // at least half: memory kept
    EXPECT_EQ(d.getPart(0), firstPart);
    EXPECT_EQ(d.getCount(), PART - 5);
    d.fill(3);
    EXPECT_EQ(d.at(PART - 6), 3);
    d.resize(PART + 200);  // grows again inside the two parts
    d.at(PART + 199) = 4;
    EXPECT_EQ(d.at(PART + 199), 4);
}

namespace
{
//! Which of the whole huge pages inside [p, p + bytes) are resident, in order.
std::vector<bool> residentHugePages(const void* p, std::size_t bytes)
{
    // first is the start rounded up to a huge-page boundary and last is the end rounded down, so
    // only huge pages wholly inside the range are reported. The mask needs HUGE_PAGE_SIZE to be a
    // power of two.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first =
        (begin + tvk::base::HUGE_PAGE_SIZE - 1) & ~(tvk::base::HUGE_PAGE_SIZE - 1);
    const std::uintptr_t last = (begin + bytes) & ~(tvk::base::HUGE_PAGE_SIZE - 1);
    std::vector<bool> resident;
    // mincore writes one byte per base page, so one huge page needs this many entries.
    std::vector<unsigned char> small(tvk::base::HUGE_PAGE_SIZE / page);
    for (std::uintptr_t at = first; at < last; at += tvk::base::HUGE_PAGE_SIZE)
    {
        // A failing mincore returns an empty list, which the size assertions of the callers then
        // reject.
        if (mincore(reinterpret_cast<void*>(at), tvk::base::HUGE_PAGE_SIZE, small.data()) != 0)
            return {};
        // Bit 0 marks a resident base page, and a huge page counts as resident if any of its base
        // pages is.
        resident.push_back(
            std::any_of(small.begin(), small.end(), [](unsigned char v) { return (v & 1) != 0; }));
    }
    return resident;
}
}  // namespace

TEST(PartedData, PagesOfOnlyZerosGoBackAndKeepTheirValues)
{
    // Two parts of 2^24 16-bit elements, 16 huge pages each, and a short third one.
    constexpr int PAGE = int(tvk::base::HUGE_PAGE_SIZE / 2);  // elements of a huge page
    CPartedData<std::int16_t> d;
    // All elements start at 0. The four writes land in huge pages 0 and 3 of part 0, the last page
    // (15) of part 1, and page 1 of part 2.
    d.resizeZeroed(2 * PART + 3 * PAGE);
    const int written[] = {5, 3 * PAGE + 17, PART + 16 * PAGE - 1, 2 * PART + PAGE};
    for (int i : written) d.at(i) = -9;
    // Every element read, as a save reads a volume.
    long long sum = 0;
    for (int i = 0, run = 0; i < d.getCount(); i += run)
    {
        // getRun sets run to the number of contiguous elements behind the returned pointer, and
        // the loop advances by that amount.
        const std::int16_t* p = d.getRun(i, run);
        sum += std::accumulate(p, p + run, 0LL);
    }
    // Four writes of -9; every other element is 0.
    EXPECT_EQ(sum, -9 * 4);

    const std::size_t released = d.releaseZeroPages();
    // Of the 16 + 16 + 3 huge pages, the 4 holding a -9 stay and the other 31 are released; the
    // return value is in bytes.
    EXPECT_EQ(released, std::size_t(16 + 16 + 3 - 4) * tvk::base::HUGE_PAGE_SIZE);
    for (int p = 0; p < d.getParts(); ++p)
    {
        SCOPED_TRACE(p);
        const std::vector<bool> resident =
            residentHugePages(d.getPart(p), std::size_t(d.getPartLength(p)) * 2);
        // Counts of 16 and 3 whole pages hold only if each part starts on a huge-page boundary,
        // because the helper skips partial pages at either end.
        ASSERT_EQ(resident.size(), p < 2 ? 16u : 3u);
        for (int k = 0; k < int(resident.size()); ++k)
        {
            const int first = p * PART + k * PAGE;
            const bool holdsWritten =
                std::any_of(std::begin(written), std::end(written),
                            [&](int i) { return i >= first && i < first + PAGE; });
            EXPECT_EQ(resident[size_t(k)], holdsWritten) << "huge page " << k;
        }
    }
    // After the release, released elements still read 0 and the written ones keep -9.
    for (int i = 0, run = 0; i < d.getCount(); i += run)
    {
        const std::int16_t* p = d.getRun(i, run);
        for (int j = 0; j < run; ++j)
        {
            const bool isWritten =
                std::find(std::begin(written), std::end(written), i + j) != std::end(written);
            ASSERT_EQ(p[j], isWritten ? -9 : 0) << i + j;
        }
    }
    // A default store has nothing to release.
    EXPECT_EQ(CPartedData<std::int16_t>().releaseZeroPages(), 0u);
}

// A part about to be written by one thread is made resident at once, its elements kept;
// the other parts are left untouched.
TEST(PartedData, PrefaultedPartIsResidentWithItsValues)
{
    // The test is skipped only when OSTRADA_PREFAULT is set to exactly "0"; any other value, or no
    // value, runs it.
    if (const char* v = std::getenv("OSTRADA_PREFAULT"); v && std::string(v) == "0")
        GTEST_SKIP() << "prefaulting is switched off";
    CPartedData<std::int16_t> d;
    d.resizeZeroed(3 * PART);
    // This write touches one page of part 1 before the prefault. Afterwards all 16 of its huge
    // pages must be resident, and none in parts 0 and 2.
    d.at(PART + 5) = 11;
    d.prefaultPart(1);
    for (int p = 0; p < 3; ++p)
    {
        const std::vector<bool> r =
            residentHugePages(d.getPart(p), std::size_t(d.getPartLength(p)) * 2);
        EXPECT_EQ(std::count(r.begin(), r.end(), true), p == 1 ? 16 : 0) << p;
    }
    // Prefaulting keeps the written 11 and the zeros around it.
    EXPECT_EQ(d.at(PART + 5), 11);
    EXPECT_EQ(d.at(PART + 4), 0);
    EXPECT_EQ(d.at(2 * PART - 1), 0);
}

// An empty fixture; the typed suite runs each test on CRefData and on CPartedData with 16-bit
// elements.
template <class S>
class StorageResize : public ::testing::Test
{
};
using StorageKinds = ::testing::Types<CRefData<std::int16_t>, CPartedData<std::int16_t>>;
TYPED_TEST_SUITE(StorageResize, StorageKinds);

TYPED_TEST(StorageResize, UnsharedBlockKeepsMemoryDownToHalf)
{
    TypeParam d(1000);
    fillIota(d);
    int run = 0;
    // run is only an out-parameter that getRun needs; the test compares the returned address.
    const std::int16_t* before = d.getRun(0, run);
    d.resize(600);
    EXPECT_EQ(d.getCount(), 600);
    // 600 is at least half of 1000, so the block stays at the same address.
    EXPECT_EQ(d.getRun(0, run), before);
    d.resize(400);  // below half of 600: reallocated, leading elements kept
    // After the second shrink only the values are checked, not the address.
    EXPECT_EQ(d.getCount(), 400);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(d.at(i), static_cast<std::int16_t>(i * 7 + 3));
    d.resize(5000);
    EXPECT_EQ(d.getCount(), 5000);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(d.at(i), static_cast<std::int16_t>(i * 7 + 3));
}

TYPED_TEST(StorageResize, ResizingASharedBlockDetachesOnlyTheResizer)
{
    TypeParam a(1000);
    fillIota(a);
    TypeParam b;
    // makeRef turns b into a second handle on a's block, so a reports two references.
    b.makeRef(a);
    EXPECT_EQ(a.getReferences(), 2);
    EXPECT_TRUE(b.sharesWith(a));
    // A resize to the same count still detaches b, and a then owns its block alone.
    b.resize(1000);
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_EQ(a.getReferences(), 1);
    EXPECT_EQ(b.getReferences(), 1);
    EXPECT_EQ(a.getCount(), 1000);
    // Zeroing b leaves a's values intact, so b holds its own copy.
    b.fill(0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.at(i), static_cast<std::int16_t>(i * 7 + 3));
}

TYPED_TEST(StorageResize, LastHandleFreesTheBlock)
{
    TypeParam a(10);
    {
        // Copy construction shares the block instead of copying the elements, as the count of 2
        // shows.
        TypeParam b(a);
        EXPECT_EQ(a.getReferences(), 2);
    }
    EXPECT_EQ(a.getReferences(), 1);
    // As the last handle, a leaves no block and a count of 0 after release.
    a.release();
    EXPECT_FALSE(a.hasBlock());
    EXPECT_EQ(a.getCount(), 0);
}

// A zeroed block is new and all 0 whatever the handle held (across parts where the
// storage has them); a handle that shared the old block keeps it.
TYPED_TEST(StorageResize, ResizeZeroedGivesANewBlockOfZeros)
{
    struct Case
    {
        const char* name;
        int before, after;
        bool shared;
    };
    // After each case the handle is the sole owner and every element is 0, whatever -7s were there
    // before; "to nothing" ends with a count of 0.
    const Case cases[] = {{"empty to small", 0, 10, false},
                          {"same count", PART + 3, PART + 3, false},
                          {"shrinking", PART + 3, 7, false},
                          {"growing across parts", 5, 2 * PART + 1, false},
                          {"shared block", PART + 3, PART + 3, true},
                          {"to nothing", 9, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TypeParam d(c.before);
        d.fill(-7);
        TypeParam other;
        // other shares the block before the resize. Afterwards it still reads -7 at PART + 2, an
        // index that exists because before is PART + 3.
        if (c.shared) other = d;
        d.resizeZeroed(c.after);
        EXPECT_EQ(d.getCount(), c.after);
        EXPECT_EQ(d.getReferences(), 1);
        long long zeros = 0;
        for (int i = 0, run = 0; i < d.getCount(); i += run)
        {
            const std::int16_t* p = d.getRun(i, run);
            zeros += std::count(p, p + run, 0);
        }
        EXPECT_EQ(zeros, c.after);
        if (c.shared)
        {
            EXPECT_FALSE(other.sharesWith(d));
            EXPECT_EQ(other.at(PART + 2), -7);
        }
    }
    TypeParam kept(4);
    kept.fill(1);
    // A negative count throws CBadAllocation and leaves the four 1s in place.
    EXPECT_THROW(kept.resizeZeroed(-1), CBadAllocation);
    EXPECT_EQ(kept.getCount(), 4);
    EXPECT_EQ(kept.at(3), 1);

    // Memory just given back by a written block is the likeliest to come again.
    for (int round = 0; round < 3; ++round)
    {
        {
            // Each round writes and frees a block of the same size just before the zeroed
            // allocation, so memory that is reused must still come back as zeros.
            TypeParam written(2 * PART + 1);
            written.fill(-7);
        }
        TypeParam fresh;
        fresh.resizeZeroed(2 * PART + 1);
        long long zeros = 0;
        for (int i = 0, run = 0; i < fresh.getCount(); i += run)
        {
            const std::int16_t* p = fresh.getRun(i, run);
            zeros += std::count(p, p + run, 0);
        }
        EXPECT_EQ(zeros, 2 * PART + 1);
    }
}

TYPED_TEST(StorageResize, NegativeCountIsAnAllocationFailureAndKeepsTheBlock)
{
    TypeParam a(10);
    a.at(3) = 42;
    try
    {
        // The exception is caught as std::bad_alloc with the message "bad allocation"; FAIL covers
        // the case where nothing is thrown.
        a.resize(-1);
        FAIL() << "no exception";
    }
    catch (const std::bad_alloc& e)
    {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    // The failed resize keeps both the count and the values.
    EXPECT_EQ(a.getCount(), 10);
    EXPECT_EQ(a.at(3), 42);
}
