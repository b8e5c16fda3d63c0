#pragma once

#include "base/Object.h"
#include "data/storage/EntryFlags.h"
#include "data/storage/StorableData.h"
#include "base/Serializable.h"

namespace data
{
//! Entries 103 and 203: voxel limits of a density data set, maxima inclusive.
class CVolumeOfInterest : public tvk::base::CObject, public tvk::mod::CSerializable
{
public:
    //! Limits in the order min x, max x, min y, max y, min z, max z.
    enum : int
    {
        MIN_X,
        MAX_X,
        MIN_Y,
        MAX_Y,
        MIN_Z,
        MAX_Z,
    };

    //! 0 .. 64 on every axis.
    void reset();
    //! The whole volume of the density data the change came through.
    void update(const CEntryChanges& changes);

    //! Block "CVolumeOfInterest": the six limits.
    void serialize(tSerializer& s) const;
    void deserialize(tSerializer& s);

    int get(int which) const { return m_limits[which]; }
    void set(int which, int value) { m_limits[which] = value; }
    void setLimits(int minX, int maxX, int minY, int maxY, int minZ, int maxZ);
    const int* getLimits() const { return m_limits; }

private:
    int m_limits[6] = {0, 0, 0, 0, 0, 0};
};

//! The stored form as a whole file's root (tvk::mod::CChannelSerializer::writeRoot).
inline void serialize(tSerializer& s, const CVolumeOfInterest& object) { object.serialize(s); }
inline void deserialize(tSerializer& s, CVolumeOfInterest& object) { object.deserialize(s); }

}  // namespace data
