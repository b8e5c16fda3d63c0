/*
 * Fits a planar cardinal spline to control points kept in an osg array, each with an integer
 * identifier, and keeps 64 samples of it at the plane height. Adding a point appends it to the
 * control array and the identifier list; rebuild then copies the array into the spline, and sample
 * recomputes the end points and samples. Point, tangent and normal queries evaluate the spline
 * directly, while the nearest-point search starts from the samples. Serialization writes only the
 * control array, and reading appends the points through addPoint, so they get fresh identifiers.
 */
#include "data/curve/Curve2D.h"

#include "image/Bounds.h"
#include "module/Serializer.h"

#include <algorithm>
#include <cmath>

namespace data
{
namespace
{
constexpr int ENTRY_ACTIVE_DATA_SET = 11;
constexpr int FLAG_EXTERNAL = 0x4000;

// Keeps queries strictly inside the curve: t <= 0 becomes 0.0001 and t >= 1 becomes 0.9999.
double clampParameter(double t)
{
    if (t <= 0.0) return 0.0001;
    if (t >= 1.0) return 0.9999;
    return t;
}
} // namespace

CCurve2D::CCurve2D()
    : m_controlArray(new osg::Vec3dArray), m_sampleArray(new osg::Vec3dArray(SAMPLES)), m_workPoint(0, 0, 0)
{
}

// The base spline starts at its default size and new arrays are made first, so copyFrom fills them
// without sharing the other curve's arrays.
CCurve2D::CCurve2D(const CCurve2D& other)
    : CCardinalSpline<2, double>(),
      tvk::base::CObject(other),
      tvk::mod::CSerializable(other),
      m_controlArray(new osg::Vec3dArray),
      m_sampleArray(new osg::Vec3dArray(SAMPLES))
{
    copyFrom(other);
}

CCurve2D& CCurve2D::operator=(const CCurve2D& other)
{
    if (this != &other) copyFrom(other);
    return *this;
}

void CCurve2D::copyFrom(const CCurve2D& other)
{
    assignSpline(other);
    // New arrays are built from the other curve's contents, so editing one curve's points never
    // changes the other; both flags are cleared rather than copied.
    m_controlArray = new osg::Vec3dArray(other.m_controlArray->begin(), other.m_controlArray->end());
    m_sampleArray = new osg::Vec3dArray(other.m_sampleArray->begin(), other.m_sampleArray->end());
    m_pointIds = other.m_pointIds;
    m_planeHeight = other.m_planeHeight;
    m_workPoint = other.m_workPoint;
    m_nextId = other.m_nextId;
    m_externallyChanged = false;
    m_dataSetChanged = false;
}

void CCurve2D::clear()
{
    resetSpline();
    m_controlArray = new osg::Vec3dArray;
    m_sampleArray = new osg::Vec3dArray(SAMPLES);
    m_pointIds.clear();
    m_planeHeight = 0.0;
    m_workPoint.set(0, 0, 0);
    m_nextId = 0;
    m_externallyChanged = false;
    m_dataSetChanged = false;
}

// m_dataSetChanged is only ever raised here and drops back only through clear or a copy, while the
// external flag is overwritten by each call.
bool CCurve2D::update(const CEntryChanges& changes)
{
    if (changes.hasChanged(ENTRY_ACTIVE_DATA_SET)) m_dataSetChanged = true;
    m_externallyChanged = changes.getFlags().checkFlagsAll(FLAG_EXTERNAL);
    return m_externallyChanged;
}

void CCurve2D::sample()
{
    updateEnds();
    if (m_sampleArray->size() != SAMPLES) m_sampleArray->resize(SAMPLES);
    double t = 0.0;
    // Samples sit at t = k/64 for k = 0..63, so the last one is at t = 0.984375, not at 1.
    for (int k = 0; k < SAMPLES; ++k)
    {
        double p[2];
        evaluate(t, p);
        (*m_sampleArray)[k].set(p[0], p[1], m_planeHeight);
        t += 1.0 / 64.0;
    }
}

bool CCurve2D::resample()
{
    sample();
    return true;
}

bool CCurve2D::rebuild()
{
    const unsigned a = static_cast<unsigned>(m_controlArray->size());
    const unsigned n = getCount();
    // The control array must hold at least the spline's points. With 5 array points and 3 spline
    // points, three are overwritten and two appended. With 2 array points and 3 spline points,
    // nothing changes and false is returned.
    if (a < n || a == 0) return false;
    for (unsigned i = 0; i < n; ++i)
    {
        const double p[2] = {(*m_controlArray)[i].x(), (*m_controlArray)[i].y()};
        setControlPoint(i, p);
    }
    for (unsigned i = n; i < a; ++i)
    {
        const double p[2] = {(*m_controlArray)[i].x(), (*m_controlArray)[i].y()};
        appendControlPoint(p);
    }
    sample();
    return true;
}

void CCurve2D::getPoint(double t, osg::Vec3d& point)
{
    double p[2] = {0, 0};
    evaluate(clampParameter(t), p);
    point.set(p[0], p[1], m_planeHeight);
}

void CCurve2D::getTangent(double t, osg::Vec3d& v)
{
    double d[2] = {0, 0};
    evaluateDerivative(clampParameter(t), d);
    v.set(d[0], d[1], m_planeHeight);
    const double len = v.length();
    if (len > 0) v /= len;
}

void CCurve2D::getNormal(double t, osg::Vec3d& v)
{
    double d[2] = {0, 0};
    evaluateDerivative(clampParameter(t), d);
    // The derivative (dx, dy) turns to (dy, -dx): a tangent along +x gives a normal along -y.
    v.set(d[1], -d[0], m_planeHeight);
    const double len = v.length();
    if (len > 0) v /= len;
}

int CCurve2D::addPoint(const osg::Vec3d& point)
{
    // Identifiers grow from 0 and are not reused until clear; an identifier's index in m_pointIds
    // is the index of its point in the control array.
    const int id = m_nextId++;
    m_pointIds.push_back(id);
    m_controlArray->push_back(point);
    rebuild();
    return id;
}

osg::Vec3d* CCurve2D::findPoint(int id)
{
    for (std::size_t i = 0; i < m_pointIds.size() && i < m_controlArray->size(); ++i)
        if (m_pointIds[i] == id) return &(*m_controlArray)[i];
    return nullptr;
}

double CCurve2D::findNearestParameter(const osg::Vec3d& point, osg::Vec3d& nearest)
{
    const int count = static_cast<int>(m_sampleArray->size());
    if (count == 0) return 0.0;
    double best = 1e8;
    int bestIndex = 0;
    for (int i = 0; i < count; ++i)
    {
        const double d = (point - (*m_sampleArray)[i]).length();
        if (d < best)
        {
            best = d;
            bestIndex = i;
            nearest = (*m_sampleArray)[i];
        }
    }
    // The coarse parameter is index / count: sample 10 of 64 gives 0.15625. A best sample at index
    // 0 is returned without refinement.
    double t = double(bestIndex) / count;
    if (bestIndex < 1) return t;
    double h = 1.0 / count;
    // Five halvings start from 1/count, so with 64 samples the steps run from 1/128 down to
    // 1/2048. Each step moves toward the closer neighbour, forward on a tie, and nearest follows
    // the chosen point.
    for (int k = 0; k < 5; ++k)
    {
        h /= 2;
        osg::Vec3d a, b;
        getPoint(t - h, a);
        getPoint(t + h, b);
        if ((point - b).length() <= (point - a).length())
        {
            t += h;
            nearest = b;
        }
        else
        {
            t -= h;
            nearest = a;
        }
    }
    return t;
}

void CCurve2D::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    if (m_controlArray->empty())
    {
        min.set(0, 0, 0);
        max.set(0, 0, 0);
        return;
    }
    // Only x and y are taken from the control points; z of both corners is the plane height.
    min.set(1000000.0, 1000000.0, m_planeHeight);
    max.set(-100000.0, -100000.0, m_planeHeight);
    for (const osg::Vec3d& p : *m_controlArray)
    {
        min.x() = std::min(min.x(), p.x());
        min.y() = std::min(min.y(), p.y());
        max.x() = std::max(max.x(), p.x());
        max.y() = std::max(max.y(), p.y());
    }
}

double CCurve2D::getSegmentLength(int i, const double* scale) const
{
    const int m = static_cast<int>(getCount()) - 1;
    // With n control points there are n - 1 segments, segment i covering parameters i/(n-1) to
    // (i+1)/(n-1); an index outside them gives 0.
    if (m <= 0 || i < 0 || i >= m) return 0.0;
    const double sx = scale ? scale[0] : 1.0;
    const double sy = scale ? scale[1] : 1.0;
    const double q = 1.0 / m;
    double u = q * i;
    // Each chord spans 1/64 of a segment: for 5 points q = 0.25 and d = 0.00390625, and 63 chords
    // cover 63/64 of the segment.
    const double d = q * 0.015625;
    double sum = 0.0;
    for (int k = 0; k < 63; ++k)
    {
        double a[2], b[2];
        evaluate(u, a);
        u += d;
        evaluate(u, b);
        const double dx = sx * a[0] - sx * b[0];
        const double dy = a[1] * sy - b[1] * sy;
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return sum;
}

bool CCurve2D::getParameterAtDistance(double distance, double& t) const
{
    const int n = static_cast<int>(getCount());
    if (n < 2)
    {
        t = 0.5;
        return true;
    }
    double length = 0.0;
    // Every segment index 0..n-2 is in range, so this sums the whole curve.
    for (int i = 0; i <= n - 2; ++i) length += getSegmentLength(i, nullptr);
    // A curve of length 0 (fewer than four points, or all points equal) has no parameter.
    if (!(length > 0.0)) return false;
    // Example: length 80 and distance 20 give t = 0.25 and true; distance 80 gives t = 1 and
    // false, with t still written.
    t = distance / length;
    return t >= 0.0 && t < 1.0;
}

void CCurve2D::serialize(tSerializer& s)
{
    s.beginWrite("Curve2D", 0, 4096);
    // Layout: the point count, then for each point the value 3 followed by x, y and z as doubles.
    s.writeInt(static_cast<std::int32_t>(m_controlArray->size()));
    for (const osg::Vec3d& p : *m_controlArray)
    {
        s.writeInt(3);
        s.writeDouble(p.x());
        s.writeDouble(p.y());
        s.writeDouble(p.z());
    }
    s.endWrite();
}

void CCurve2D::deserialize(tSerializer& s)
{
    s.beginRead("Curve2D");
    const std::int32_t count = s.readInt();
    // A negative count fails the read before any point is read.
    if (count < 0) throw tvk::mod::Serializer::CReadFailed();
    // Read first, then add: a short read leaves the curve as it was.
    std::vector<osg::Vec3d> points;
    for (std::int32_t i = 0; i < count; ++i)
    {
        // The per-point component count is read and not checked.
        s.readInt();
        const double x = s.readDouble();
        const double y = s.readDouble();
        const double z = s.readDouble();
        if (!tvk::img::SBounds::isCoordinate(x, y, z)) throw tvk::mod::Serializer::CReadFailed();
        points.emplace_back(x, y, z);
    }
    s.endRead();
    // Points are appended after any already present, each getting a new identifier.
    for (const osg::Vec3d& p : points) addPoint(p);
}

} // namespace data
