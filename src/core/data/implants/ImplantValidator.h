#pragma once

#include "base/Object.h"

#include <osg/Vec3d>

#include <vector>

namespace data
{
class CDataStorage;

//! Checks the placed implants pairwise for a too small gap and for axes that
//! are not parallel enough.
class CImplantValidator : public tvk::base::CObject
{
public:
    enum EKind
    {
        TOO_CLOSE = 1,
        NOT_PARALLEL = 2
    };

    //! One fault of one pair of implants.
    struct SFinding
    {
        int kind;
        int first;    //!< slot of the first implant
        int second;   //!< slot of the second implant
        double value; //!< gap in mm (kind 1) or angle in radians (kind 2)
    };

    //! What the check needs of one placed implant.
    struct SImplantAxis
    {
        int slot;
        osg::Vec3d entry;     //!< entry point, mm
        osg::Vec3d direction; //!< axis towards the apex
        double length;
        double radius;
    };

    using tFindings = std::vector<SFinding>;

    void setMinDistance(double mm) { m_minDistance = mm; }
    void setMaxAngle(double radians) { m_maxAngle = radians; }
    double getMinDistance() const { return m_minDistance; }
    double getMaxAngle() const { return m_maxAngle; }
    //! Distance (mm, between middles) within which differing axes are reported; the
    //! verification command copies it from the application settings.
    void setNeighbourDistance(double mm) { m_neighbourDistance = mm; }
    double getNeighbourDistance() const { return m_neighbourDistance; }

    //! Checks the implants of the twenty slots of the storage (null: the singleton);
    //! true when there are findings or no implant at all. Implants whose radius, length
    //! or placement is not finite are left out with a warning in the log.
    bool verify(tFindings& findings, CDataStorage* storage = nullptr);
    //! The used slots in slot order as the check sees them.
    static std::vector<SImplantAxis> collect(CDataStorage& storage);
    //! Same over the given implants, with the neighbour distance of the settings.
    bool verify(const std::vector<SImplantAxis>& implants, double neighbourDistance, tFindings& findings) const;

    //! Distance between the middles of two implants.
    static double implantDistance(const SImplantAxis& a, const SImplantAxis& b);
    //! Shortest distance between the two axis segments (entry point to apex).
    static double axisDistance(const SImplantAxis& a, const SImplantAxis& b);

private:
    double m_maxAngle = 0.3;
    double m_minDistance = 2.0;
    double m_neighbourDistance = 10.0;
};

} // namespace data
