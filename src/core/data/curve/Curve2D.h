#pragma once

#include "data/curve/CardinalSpline.h"
#include "data/storage/EntryFlags.h"
#include "data/storage/StorableData.h"

#include "base/Object.h"
#include "base/Serializable.h"

#include <osg/Array>
#include <osg/ref_ptr>

#include <vector>

namespace data
{
//! The dental arch in the axial plane: a cardinal spline through identified
//! control points (millimetres in the volume's frame) with 64 samples.
class CCurve2D : public CCardinalSpline<2, double>,
                 public tvk::base::CObject,
                 public tvk::mod::CSerializable
{
public:
    static constexpr int SAMPLES = 64;

    CCurve2D();
    CCurve2D(const CCurve2D& other);
    CCurve2D& operator=(const CCurve2D& other);

    //! Back to an empty curve; both flags cleared.
    virtual void clear();
    //! Records whether the data set changed and whether every change was external.
    virtual bool update(const CEntryChanges& changes);
    virtual bool reset()
    {
        clear();
        return true;
    }
    virtual bool acceptsChange(CStorageEntry*) { return true; }
    virtual bool hasData() { return false; }

    //! Recomputes the end points and the samples.
    virtual bool resample();
    //! Takes the spline's points from the control array; false, changing nothing,
    //! when the array is empty or shorter than the spline.
    virtual bool rebuild();

    //! Point at t, clamped into [0.0001, 0.9999], at the plane height.
    virtual void getPoint(double t, osg::Vec3d& point);
    //! Unit tangent at t (same clamping).
    virtual void getTangent(double t, osg::Vec3d& v);
    //! Unit normal at t: the tangent turned by -90 degrees in the plane.
    virtual void getNormal(double t, osg::Vec3d& v);

    //! Appends a control point and rebuilds; returns its new identifier.
    int addPoint(const osg::Vec3d& point);
    //! The control point with the identifier, or null.
    osg::Vec3d* findPoint(int id);
    //! Curve parameter of the sample nearest to point, refined by bisection.
    double findNearestParameter(const osg::Vec3d& point, osg::Vec3d& nearest);
    void getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const;

    //! Length of segment i, each axis scaled (null: 1, 1); 63 chords of 1/64 of the segment.
    double getSegmentLength(int i, const double* scale) const;
    //! t = distance / curve length; true when 0 <= t < 1. Below two points t = 0.5.
    bool getParameterAtDistance(double distance, double& t) const;

    //! Block "Curve2D": the control points (identifiers are not stored).
    void serialize(tSerializer& s);
    //! Appends the stored points with new identifiers.
    void deserialize(tSerializer& s);

    osg::Vec3dArray* getControlArray() { return m_controlArray.get(); }
    const osg::Vec3dArray* getControlArray() const { return m_controlArray.get(); }
    osg::Vec3dArray* getSampleArray() { return m_sampleArray.get(); }
    const osg::Vec3dArray* getSampleArray() const { return m_sampleArray.get(); }
    const std::vector<int>& getPointIds() const { return m_pointIds; }
    double getPlaneHeight() const { return m_planeHeight; }
    bool isExternallyChanged() const { return m_externallyChanged; }
    bool isDataSetChanged() const { return m_dataSetChanged; }

protected:
    bool m_externallyChanged = false;
    osg::ref_ptr<osg::Vec3dArray> m_controlArray;
    osg::ref_ptr<osg::Vec3dArray> m_sampleArray;
    std::vector<int> m_pointIds;
    double m_planeHeight = 0.0;
    osg::Vec3d m_workPoint;
    int m_nextId = 0;
    bool m_dataSetChanged = false;

private:
    void sample();
    void copyFrom(const CCurve2D& other);
};

}  // namespace data
