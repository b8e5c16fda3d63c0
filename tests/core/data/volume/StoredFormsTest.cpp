/*
 * Writes stored binary forms of volume objects through the binary serializer and compares the
 * bytes with an independent script's output, then reads them back. The helpers write and read wrap
 * a memory channel around writeRoot and readRoot, and oracle turns the script's hex output into
 * bytes.
 */
#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/volume/VolumeOfInterest.h"
#include "module/Channel.h"
#include "module/Serializer.h"

#include "support/Oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace data
{
namespace
{
//! Bytes the independent script expects for a raw block of int32 values.
std::vector<std::uint8_t> oracle(const std::string& name, const std::vector<int>& values)
{
    // The script receives the block name followed by each value, separated by spaces.
    std::string arguments = name;
    for (int v : values) arguments += " " + std::to_string(v);
    return ostrada::test::hexBytes(
        ostrada::test::runScript("tests/core/data/volume/small_block_oracle.py", arguments));
}

template <class T>
std::vector<std::uint8_t> write(const T& object)
{
    // The channel is shared so it outlives the serializer, and its collected bytes are returned
    // after writeRoot.
    tvk::base::CSharedPtr<tvk::mod::CMemoryChannel> channel(new tvk::mod::CMemoryChannel);
    tvk::mod::CBinarySerializer s(channel.get(), 0);
    s.writeRoot(object);
    return channel->getData();
}

template <class T>
void read(const std::vector<std::uint8_t>& bytes, T& object)
{
    // Reads from a copy-free view of the bytes, which must stay alive until readRoot returns.
    tvk::base::CSharedPtr<tvk::mod::CMemoryChannel> channel(
        new tvk::mod::CMemoryChannel(bytes.data(), bytes.size()));
    tvk::mod::CBinarySerializer s(channel.get(), 0);
    s.readRoot(object);
}

TEST(StoredForms, DensityWindowBlock)
{
    CDensityWindow w(SDensityWindow{300, 1200});
    const std::vector<std::uint8_t> bytes = write(w);
    ASSERT_EQ(bytes, oracle("DensityWindow", {300, 1200}));

    CDensityWindow back;
    read(bytes, back);
    EXPECT_EQ(back.getWindow(), (SDensityWindow{300, 1200}));
    // The colour table is rebuilt from the window on reading, so it must equal the original's.
    EXPECT_EQ(back.getTable(), w.getTable());
}

TEST(StoredForms, DensityWindowIsClampedOnReading)
{
    CDensityWindow w;
    read(oracle("DensityWindow", {8000, 500}), w);
    // Stored values of 8000 and 500 are clamped on reading to 7000 and 0.
    EXPECT_EQ(w.getWindow(), (SDensityWindow{7000, 0}));
    EXPECT_EQ(w.getColor(6999), CColor4ub(0, 0, 0, 255));
}

TEST(StoredForms, MissingOrShortBlockIsRefused)
{
    CDensityWindow w(SDensityWindow{300, 1200});
    EXPECT_THROW(read(oracle("Other", {1, 2}), w), tvk::mod::Serializer::CReadFailed);
    // A block of another name and a block with too few values both throw, and the window keeps its
    // earlier value.
    EXPECT_THROW(read(oracle("DensityWindow", {1}), w), tvk::mod::Serializer::CReadFailed);
    EXPECT_EQ(w.getWindow(), (SDensityWindow{300, 1200}));
}

TEST(StoredForms, VolumeOfInterestBlock)
{
    CVolumeOfInterest voi;
    voi.setLimits(1, 20, 2, 30, 3, 40);
    const std::vector<std::uint8_t> bytes = write(voi);
    ASSERT_EQ(bytes, oracle("CVolumeOfInterest", {1, 20, 2, 30, 3, 40}));
    CVolumeOfInterest back;
    read(bytes, back);
    EXPECT_EQ(std::vector<int>(back.getLimits(), back.getLimits() + 6),
              (std::vector<int>{1, 20, 2, 30, 3, 40}));
}

TEST(StoredForms, DensityDataRoundTripHoldsPatientData)
{
    CDensityData d;
    d.resize(64, 64, 64, 3);
    d.fill(-1500);
    d.set(5, 6, 7, 1234);
    d.setVoxel(0.25, 0.5, 2.0);
    d.setSeriesNumber(17);
    d.setRowDirection(0.0, 1.0, 0.0);
    d.setColumnDirection(0.0, 0.0, -1.0);
    const std::vector<std::uint8_t> bytes = write(d);

    CDensityData back;
    // Clearing first makes sure hasData reflects what was read, not a default.
    back.clear();
    read(bytes, back);
    EXPECT_TRUE(back.hasData());  // a 64-cube read from a file is patient data
    EXPECT_EQ(back.get(5, 6, 7), 1234);
    EXPECT_EQ(back.get(0, 0, 0), -1500);
    EXPECT_EQ(back.getDY(), 0.5);
    EXPECT_EQ(back.getSeriesNumber(), 17);
    EXPECT_EQ(back.getRowDirection()[1], 1.0);
    EXPECT_EQ(back.getColumnDirection()[2], -1.0);
}

}  // namespace
}  // namespace data
