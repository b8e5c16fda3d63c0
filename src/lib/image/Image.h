#pragma once

#include "base/Object.h"
#include "image/PixelTypes.h"
#include "image/RefData.h"
#include "image/StorageCopy.h"
#include "base/Serializable.h"

#include <algorithm>
#include <climits>

namespace tvk::img
{
//! Mirror of index t on an axis of n elements: -k takes k, n - 1 + k takes
//! n - 1 - k. Clamped into [0, n - 1] so that a margin wider than the axis
//! never reads outside the storage. Requires n > 0.
inline int mirrorIndex(int t, int n)
{
    if (t < 0) return std::min(-t, n - 1);
    if (t >= n) return std::max(2 * n - 2 - t, 0);
    return t;
}

//! Sizes and layout of a 2D image: pixel (x, y) is buffer element
//! origin offset + y * row stride + x, for x and y from -margin on.
class CImageBase
{
public:
    int getXSize() const { return m_xSize; }
    int getYSize() const { return m_ySize; }
    int getMargin() const { return m_margin; }
    int getRowStride() const { return m_rowStride; }
    int getOriginOffset() const { return m_originOffset; }
    //! Buffer index of pixel (x, y).
    int getIdx(int x, int y) const { return m_originOffset + y * m_rowStride + x; }
    //! True when 0 <= x < x size and 0 <= y < y size.
    bool checkPosition(int x, int y) const
    {
        return x >= 0 && x < m_xSize && y >= 0 && y < m_ySize;
    }

protected:
    //! Pixel count of the layout; CBadAllocation for negative sizes or a
    //! count that 32-bit indices cannot address.
    static int countFor(int x, int y, int margin)
    {
        if (x < 0 || y < 0 || margin < 0) throw CBadAllocation();
        const long long n =
            (static_cast<long long>(x) + 2LL * margin) * (static_cast<long long>(y) + 2LL * margin);
        if (n > INT_MAX) throw CBadAllocation();
        return static_cast<int>(n);
    }
    void setLayout(int x, int y, int margin)
    {
        m_xSize = x;
        m_ySize = y;
        m_margin = margin;
        m_rowStride = x + 2 * margin;
        m_originOffset = (m_rowStride + 1) * margin;
    }

    int m_xSize = 0;
    int m_ySize = 0;
    int m_margin = 0;
    int m_rowStride = 0;
    int m_originOffset = 0;
};

//! 2D image with a margin of extra pixels on every side.
template <class T, class Storage = tvk::base::CRefData<T>>
class CImage : public tvk::base::CObject, public CImageBase, public tvk::mod::CSerializable
{
public:
    using tPixel = T;
    using tStorage = Storage;

    //! Empty image: sizes and margin 0, an empty block.
    CImage() { resize(0, 0, 0); }
    CImage(int xSize, int ySize, int margin) { resize(xSize, ySize, margin); }
    //! Same sizes and margin, own pixels, margins included.
    CImage(const CImage& other) : tvk::base::CObject(other), CImageBase(other)
    {
        m_data.resize(other.m_data.getCount());
        copyElements(other.m_data, 0, m_data, 0, other.m_data.getCount());
    }
    //! Copies the common part of the pixels (copyFrom); sizes stay.
    CImage& operator=(const CImage& other)
    {
        copyFrom(other);
        return *this;
    }
    ~CImage() override = default;

    //! Sets the layout and resizes the block; pixels are undefined afterwards
    //! unless the block was kept.
    void resize(int xSize, int ySize, int margin)
    {
        const int n = countFor(xSize, ySize, margin);
        m_data.resize(n);
        setLayout(xSize, ySize, margin);
    }

    //! Copies the common part (margins excluded) of other into this image.
    CImage& copyFrom(const CImage& other);

    //! Sets the pixels, margins excluded.
    T fill(T value)
    {
        for (int y = 0; y < m_ySize; ++y)
        {
            T* row = &m_data.at(getIdx(0, y));
            std::fill_n(row, m_xSize, value);
        }
        return value;
    }

    //! Fills the margin by mirroring about the first and last row and column.
    //! False, with nothing changed, for an image of size 0.
    bool mirrorMargin();

    T& at(int x, int y) { return m_data.at(getIdx(x, y)); }
    const T& at(int x, int y) const { return m_data.at(getIdx(x, y)); }
    T get(int x, int y) const { return m_data.at(getIdx(x, y)); }
    void set(int x, int y, T value) { m_data.at(getIdx(x, y)) = value; }
    //! Pointer to pixel (x, y); rows are contiguous.
    T* getPtr(int x, int y) { return &m_data.at(getIdx(x, y)); }
    const T* getPtr(int x, int y) const { return &m_data.at(getIdx(x, y)); }

    Storage& getStorage() { return m_data; }
    const Storage& getStorage() const { return m_data; }

protected:
    // Smaller copies stay on the calling thread: waking the team costs more.
    static constexpr int PARALLEL_MIN = 1 << 16;

    Storage m_data;
};

template <class T, class Storage>
CImage<T, Storage>& CImage<T, Storage>::copyFrom(const CImage& other)
{
    if (&other == this) return *this;
    const int w = std::min(m_xSize, other.m_xSize);
    const int h = std::min(m_ySize, other.m_ySize);
    if (w <= 0 || h <= 0) return *this;
#pragma omp parallel for schedule(static) if (w * h >= PARALLEL_MIN)
    for (int y = 0; y < h; ++y)
    {
        copyElements(other.m_data, other.getIdx(0, y), m_data, getIdx(0, y), w);
    }
    return *this;
}

template <class T, class Storage>
bool CImage<T, Storage>::mirrorMargin()
{
    if (m_xSize <= 0 || m_ySize <= 0) return false;
    const int m = m_margin;
    if (m == 0) return true;
    for (int y = 0; y < m_ySize; ++y)
    {
        for (int k = 1; k <= m; ++k)
        {
            at(-k, y) = get(mirrorIndex(-k, m_xSize), y);
            at(m_xSize - 1 + k, y) = get(mirrorIndex(m_xSize - 1 + k, m_xSize), y);
        }
    }
    for (int y = -m; y < m_ySize + m; ++y)
    {
        if (y >= 0 && y < m_ySize) continue;
        copyElements(m_data, getIdx(-m, mirrorIndex(y, m_ySize)), m_data, getIdx(-m, y),
                     m_rowStride);
    }
    return true;
}

using CDImage = CImage<tDensityPixel>;
using CImage16 = CImage<tPixel16>;
using CRGBImage = CImage<CRGBPixel>;
using CFImage = CImage<float>;

}  // namespace tvk::img
