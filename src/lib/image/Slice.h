#pragma once

#include "image/Image.h"

namespace tvk::img
{
//! 2D density slice with its geometry in millimetres.
class CSlice : public CImage<tDensityPixel, tvk::base::CRefData<tDensityPixel>>
{
public:
    using tImage = CImage<tDensityPixel, tvk::base::CRefData<tDensityPixel>>;

    //! Size 0 x 0 with margin 16, pixel size 1 x 1, thickness 1, position 0.
    CSlice() : tImage(0, 0, DEFAULT_MARGIN) {}
    CSlice(int xSize, int ySize, int margin = DEFAULT_MARGIN) : tImage(xSize, ySize, margin) {}
    CSlice(const CSlice& other) = default;
    //! Copies the common part of the pixels and all the geometry.
    CSlice& operator=(const CSlice& other)
    {
        copyFrom(other);
        copyGeometry(other);
        return *this;
    }
    ~CSlice() override = default;

    static constexpr int DEFAULT_MARGIN = 16;

    double getDX() const { return m_dX; }
    double getDY() const { return m_dY; }
    double getThickness() const { return m_thickness; }
    //! Position along the slice normal, millimetres.
    double getPosition() const { return m_position; }
    void setPixel(double dx, double dy)
    {
        m_dX = dx;
        m_dY = dy;
    }
    void setThickness(double t) { m_thickness = t; }
    void setPosition(double p) { m_position = p; }

    //! Two integers carried with the slice and copied with it; no meaning of
    //! their own (index 0 or 1).
    int getUserValue(int i) const { return m_userValues[i & 1]; }
    void setUserValue(int i, int v) { m_userValues[i & 1] = v; }

protected:
    void copyGeometry(const CSlice& other)
    {
        m_dX = other.m_dX;
        m_dY = other.m_dY;
        m_thickness = other.m_thickness;
        m_position = other.m_position;
        m_userValues[0] = other.m_userValues[0];
        m_userValues[1] = other.m_userValues[1];
    }

    double m_dX = 1.0;
    double m_dY = 1.0;
    double m_thickness = 1.0;
    double m_position = 0.0;
    int m_userValues[2] = {0, 0};
};

}  // namespace tvk::img
