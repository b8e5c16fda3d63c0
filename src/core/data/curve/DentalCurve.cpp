/*
 * Adds the dental workflow's position, width, offset and distance to the curve and writes them in
 * a block after the curve's own. While the object exists, it also answers two global signals that
 * read and set the curve parameter.
 */
#include "data/curve/DentalCurve.h"

#include "data/document/GlobalSignals.h"
#include "image/Bounds.h"
#include "module/Serializer.h"

#include <cmath>

namespace data
{
CDentalCurve::CDentalCurve()
{
    // The connections are kept so the destructor can remove them, and the signals never call a
    // destroyed curve.
    m_getConnection = GetCurveParameterSignal::getInstance()->connect(this, &CDentalCurve::onGetCurveParameter);
    m_setConnection = SetCurveParameterSignal::getInstance()->connect(this, &CDentalCurve::onSetCurveParameter);
}

CDentalCurve::~CDentalCurve()
{
    GetCurveParameterSignal::getInstance()->disconnect(m_getConnection);
    SetCurveParameterSignal::getInstance()->disconnect(m_setConnection);
}

bool CDentalCurve::reset()
{
    clear();
    m_position = 0.5;
    double t = 0.0;
    // After clear the curve has no points, so this returns true. Width and offset are reset, while
    // the distance is kept.
    const bool result = getParameterAtDistance(m_distance, t);
    m_width = 10.0;
    m_offset = 0.0;
    return result;
}

bool CDentalCurve::setPosition(double position)
{
    m_position = position;
    double t = 0.0;
    return getParameterAtDistance(m_distance, t);
}

void CDentalCurve::serialize(tSerializer& s)
{
    CCurve2D::serialize(s);
    s.beginWrite("DentalCurve", 0, 4096);
    s.writeDouble(m_distance);
    s.writeDouble(m_position);
    s.writeDouble(m_width);
    s.writeDouble(m_offset);
    s.endWrite();
}

void CDentalCurve::deserialize(tSerializer& s)
{
    CCurve2D::deserialize(s);
    s.beginRead("DentalCurve");
    const double distance = s.readDouble();
    const double position = s.readDouble();
    const double width = s.readDouble();
    const double offset = s.readDouble();
    s.endRead();
    using tvk::img::SBounds;
    // All four values are checked before any is stored, so a bad value throws with the old
    // parameters still in place.
    if (!SBounds::isCoordinate(distance) || !SBounds::isCoordinate(position) ||
        !SBounds::isCoordinate(width) || !SBounds::isCoordinate(offset))
        throw tvk::mod::Serializer::CReadFailed();
    m_distance = distance;
    m_position = position;
    m_width = width;
    m_offset = offset;
}

} // namespace data
