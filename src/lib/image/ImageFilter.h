#pragma once

namespace tvk::img
{
//! Base of the 2D image filters: filters source into destination.
template <class I>
class CImageFilter
{
public:
    using tImage = I;
    using tPixel = typename I::tPixel;

    virtual ~CImageFilter() = default;
    //! True when the destination holds the filtered image.
    virtual bool apply(const I& source, I& destination) = 0;
    bool operator()(const I& source, I& destination) { return apply(source, destination); }
};

}  // namespace tvk::img
