/*
 * Three-component value type used both as a point and as a vector. The fields are public and start
 * at zero, and the getters and setters simply mirror them. Arithmetic works component by
 * component, and scaling takes a scalar of the same type T.
 */
#pragma once

namespace tvk::img
{
//! Point or vector of three coordinates.
template <class T>
class CCoordinates3
{
public:
    using tCoordinate = T;

    CCoordinates3() = default;
    CCoordinates3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    T getX() const { return x; }
    T getY() const { return y; }
    T getZ() const { return z; }
    void setX(T v) { x = v; }
    void setY(T v) { y = v; }
    void setZ(T v) { z = v; }
    void setXYZ(T x_, T y_, T z_)
    {
        x = x_;
        y = y_;
        z = z_;
    }
    // Any index other than 0 or 1 selects z, so 2, 3 and -1 all give z. The const overload returns
    // a copy rather than a reference.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    T operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    CCoordinates3 operator+(const CCoordinates3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    CCoordinates3 operator-(const CCoordinates3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    CCoordinates3 operator*(T s) const { return {x * s, y * s, z * s}; }
    CCoordinates3& operator+=(const CCoordinates3& o)
    {
        x += o.x, y += o.y, z += o.z;
        return *this;
    }
    CCoordinates3& operator-=(const CCoordinates3& o)
    {
        x -= o.x, y -= o.y, z -= o.z;
        return *this;
    }
    CCoordinates3& operator*=(T s)
    {
        x *= s, y *= s, z *= s;
        return *this;
    }
    // Exact comparison of each component, with no tolerance for floating-point types.
    bool operator==(const CCoordinates3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CCoordinates3& o) const { return !(*this == o); }

    T x = T(0);
    T y = T(0);
    T z = T(0);
};

}  // namespace tvk::img
