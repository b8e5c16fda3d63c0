#pragma once

#include "base/Object.h"
#include "base/SharedPtr.h"
#include "image/Volume.h"

#include <osg/Vec3f>

namespace data
{
class CCoordinatesConv;

//! Saves the voxels under one implant, burns the implant into the density volume
//! as a cylinder of the top density and puts the voxels back afterwards.
class CImplantVolume : public tvk::base::CObject
{
public:
    using tVolume = tvk::img::CVolume<short, tvk::base::CPartedData<short>>;

    //! The density an implant is burnt with: the top of the range kept on import.
    static constexpr short IMPLANT_DENSITY = 7000;

    CImplantVolume();

    //! The voxel box (inclusive corners) an implant can change; false for a negative or NaN
    //! radius or a box not wholly inside the volume, which is never saved nor burnt.
    static bool findBox(const osg::Vec3f& entry, const osg::Vec3f& apex, double radius,
                        const tvk::img::CVolumeBase& volume, const CCoordinatesConv& coords,
                        int low[3], int high[3]);
    //! Copies the implant's bounding box of the volume; false, with nothing saved, for a
    //! negative or NaN radius or a box not wholly inside the volume.
    bool save(const osg::Vec3f& entry, const osg::Vec3f& apex, double radius, const tVolume& volume,
              const CCoordinatesConv& coords);
    //! Sets the voxels inside the cylinder to IMPLANT_DENSITY; nothing for a box outside the
    //! volume.
    static void burn(const osg::Vec3f& entry, const osg::Vec3f& apex, double radius,
                     tVolume& volume, const CCoordinatesConv& coords);
    //! Writes the saved box back; nothing when it does not fit.
    void restore(tVolume& volume) const;

    //! Whether p lies in the cylinder from a to b, cut flat at a and by the sphere of
    //! radius |b - a| around a.
    static bool isInside(const osg::Vec3f& p, const osg::Vec3f& a, const osg::Vec3f& b,
                         double radius);

    int getCornerX() const { return m_corner[0]; }
    int getCornerY() const { return m_corner[1]; }
    int getCornerZ() const { return m_corner[2]; }
    const tVolume& getSaved() const { return *m_saved; }

private:
    int m_corner[3] = {-1, -1, -1};
    tvk::base::CSharedPtr<tVolume> m_saved;
};

}  // namespace data
