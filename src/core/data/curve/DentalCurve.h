#pragma once

#include "data/curve/Curve2D.h"

#include "module/Signal.h"

namespace data
{
//! Invalidation flag of a change of the curve's position parameter alone: the panoramic
//! image stays as it is.
constexpr int FLAG_CURVE_POSITION_ONLY = 32;

//! The dental arch with the parameters of the dental workflow: the normal
//! slice's position, the panoramic slab's half-width, an offset and a distance.
class CDentalCurve : public CCurve2D
{
public:
    CDentalCurve();
    ~CDentalCurve() override;
    CDentalCurve(const CDentalCurve&) = delete;
    CDentalCurve& operator=(const CDentalCurve&) = delete;

    bool reset() override;
    bool hasData() override { return true; }

    //! Sets the normal slice's curve parameter; answers whether the stored distance maps into the curve.
    bool setPosition(double position);
    double getPosition() const { return m_position; }
    void setWidth(double width) { m_width = width; }
    double getWidth() const { return m_width; }
    void setOffset(double offset) { m_offset = offset; }
    double getOffset() const { return m_offset; }
    double getDistance() const { return m_distance; }
    void setDistance(double distance) { m_distance = distance; }
    double getCurveParameter() const { return m_curveParameter; }
    bool isParameterSet() const { return m_parameterSet; }

    //! Blocks "Curve2D" and "DentalCurve".
    void serialize(tSerializer& s);
    void deserialize(tSerializer& s);

private:
    double onGetCurveParameter() { return m_curveParameter; }
    void onSetCurveParameter(double t)
    {
        m_curveParameter = t;
        m_parameterSet = true;
    }

    double m_position = 0.5;
    double m_width = 10.0;
    double m_offset = 0.0;
    double m_distance = 0.05;
    double m_curveParameter = 0.0;
    tvk::mod::CSignalConnection m_getConnection;
    tvk::mod::CSignalConnection m_setConnection;
    bool m_parameterSet = false;
};

} // namespace data
