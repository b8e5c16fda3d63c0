// Where the three ortho slices stand after the data under them changed: new values in
// the same geometry keep the user's positions, new data centres them.
#include "core/data/ExaminationFixture.h"

#include "data/slices/OrthoSlice.h"
#include "core/data/Ramp.h"

#include <array>

namespace data::test
{
namespace
{
class OrthoSlicePositionTest : public ExaminationFixture
{
protected:
    //! Positions of the XY, XZ and YZ slices after their pending updates.
    std::array<int, 3> positions()
    {
        return {CObjectPtr<COrthoSliceXY>(storage->getEntry(Storage::SliceXY))->getPosition(),
                CObjectPtr<COrthoSliceXZ>(storage->getEntry(Storage::SliceXZ))->getPosition(),
                CObjectPtr<COrthoSliceYZ>(storage->getEntry(Storage::SliceYZ))->getPosition()};
    }

    //! Adds delta to every voxel of the patient data and records the change with flags.
    void changeValues(short delta, std::initializer_list<int> flags)
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData));
        for (int z = 0; z < data->getZSize(); ++z)
            for (int y = 0; y < data->getYSize(); ++y)
                for (int x = 0; x < data->getXSize(); ++x)
                    data->set(x, y, z, short(data->get(x, y, z) + delta));
        for (int flag : flags) storage->invalidate(data.getEntry(), flag);
    }
};

TEST_F(OrthoSlicePositionTest, NewValuesKeepThePositionsAndOtherChangesCentreThem)
{
    struct SCase
    {
        const char* name;
        std::initializer_list<int> flags;
        bool kept;
    };
    const SCase cases[] = {
        {"values only", {4}, true},
        {"values only, twice", {4, 4 | 8}, true},
        {"a plain change", {0}, false},
        {"values and a plain change", {4, 0}, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        loadVolume(10, 12, 14, 1.0, ramp);
        EXPECT_EQ(positions(), (std::array<int, 3>{7, 6, 5}));
        SetSliceXYPositionSignal::getInstance()->invoke(2);
        SetSliceXZPositionSignal::getInstance()->invoke(9);
        SetSliceYZPositionSignal::getInstance()->invoke(1);
        ASSERT_EQ(positions(), (std::array<int, 3>{2, 9, 1}));

        changeValues(1000, c.flags);
        EXPECT_EQ(positions(),
                  c.kept ? (std::array<int, 3>{2, 9, 1}) : (std::array<int, 3>{7, 6, 5}));
        // Either way the slice shows the new values of the plane it stands on.
        CObjectPtr<COrthoSliceXY> xy(storage->getEntry(Storage::SliceXY));
        EXPECT_EQ(xy->getDensityImage().get(3, 4), ramp(3, 4, xy->getPosition()) + 1000);
    }
}

TEST_F(OrthoSlicePositionTest, ProjectionsFollowNewValues)
{
    loadVolume(8, 8, 8, 1.0, ramp);
    ASSERT_EQ(positions()[0], 4);
    SetSliceXYModeSignal::getInstance()->invoke(COrthoSlice::MODE_MIP);
    SetSliceXYPositionSignal::getInstance()->invoke(3);
    EXPECT_EQ(
        CObjectPtr<COrthoSliceXY>(storage->getEntry(Storage::SliceXY))->getDensityImage().get(2, 5),
        ramp(2, 5, 7));

    changeValues(-500, {4});
    CObjectPtr<COrthoSliceXY> xy(storage->getEntry(Storage::SliceXY));
    EXPECT_EQ(xy->getPosition(), 3);
    EXPECT_EQ(xy->getDensityImage().get(2, 5), ramp(2, 5, 7) - 500);
}

}  // namespace
}  // namespace data::test
