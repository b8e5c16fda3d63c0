#pragma once

#include <osg/Vec4f>

#include <cmath>

namespace data
{
//! An RGBA colour: red, green, blue, alpha in this order and nothing else, so an array
//! of byte colours is a run of RGBA pixels. The float form holds 0 .. 1, the byte form
//! (unsigned char) 0 .. 255. A default colour is (0, 0, 0, 0).
template <typename T>
class CColor4
{
public:
    T r, g, b, a;

    constexpr CColor4() : r(0), g(0), b(0), a(0) {}
    constexpr CColor4(T red, T green, T blue, T alpha) : r(red), g(green), b(blue), a(alpha) {}

    void set(T red, T green, T blue, T alpha)
    {
        r = red;
        g = green;
        b = blue;
        a = alpha;
    }

    //! Component 0 .. 3 in the order red, green, blue, alpha.
    T& operator[](int i) { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
    const T& operator[](int i) const { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }

    constexpr bool operator==(const CColor4& o) const
    {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
    constexpr bool operator!=(const CColor4& o) const { return !(*this == o); }
};

using CColor4f = CColor4<float>;
using CColor4ub = CColor4<unsigned char>;

//! One channel of 0 .. 1 as 0 .. 255: limited to the range, rounded to nearest; NaN
//! gives 0.
inline unsigned char toByteChannel(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<unsigned char>(std::lround(v * 255.0f));
}

//! The byte form of a float colour.
inline CColor4ub toBytes(const CColor4f& c)
{
    return {toByteChannel(c.r), toByteChannel(c.g), toByteChannel(c.b), toByteChannel(c.a)};
}

//! The float form of a byte colour, each channel divided by 255.
inline CColor4f toFloats(const CColor4ub& c)
{
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

//! The scene graph's colour type.
inline osg::Vec4f toVec4(const CColor4f& c) { return osg::Vec4f(c.r, c.g, c.b, c.a); }

inline CColor4f fromVec4(const osg::Vec4f& v) { return {v.r(), v.g(), v.b(), v.a()}; }

}  // namespace data
