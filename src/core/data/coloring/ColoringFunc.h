#pragma once

#include "base/Object.h"
#include "data/coloring/Color4.h"

namespace data
{
//! A colour laid over the grey of the density window, per density.
template <typename T>
class CColoringFunc : public tvk::base::CObject
{
public:
    //! Kinds answered by getType().
    enum : int
    {
        NO_COLORING = 1,
        CONST_COLORING = 2,
        REGION_COLORING = 4,
    };

    //! Writes the colour of density into out and returns out.
    virtual CColor4<T>& getColor(CColor4<T>& out, short density) const = 0;
    virtual int getType() const = 0;
};

//! (0, 0, 0, 0) for every density: the grey stays as it is.
class CNoColoring : public CColoringFunc<unsigned char>
{
public:
    CColor4ub& getColor(CColor4ub& out, short) const override
    {
        out = CColor4ub();
        return out;
    }
    int getType() const override { return NO_COLORING; }
};

//! One colour for the densities lower..upper (both included), none outside.
class CConstColoring : public CColoringFunc<unsigned char>
{
public:
    CConstColoring(short lower, short upper, const CColor4ub& color)
        : m_lower(lower), m_upper(upper), m_color(color)
    {
    }
    CColor4ub& getColor(CColor4ub& out, short density) const override
    {
        out = (density >= m_lower && density <= m_upper) ? m_color : CColor4ub();
        return out;
    }
    int getType() const override { return CONST_COLORING; }

    short getLower() const { return m_lower; }
    short getUpper() const { return m_upper; }
    const CColor4ub& getColor() const { return m_color; }

private:
    short m_lower;
    short m_upper;
    CColor4ub m_color;
};

}  // namespace data
