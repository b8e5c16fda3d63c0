#pragma once

#include "base/Object.h"
#include "image/Image.h"
#include "image/PartedData.h"
#include "image/PixelTypes.h"
#include "image/RefData.h"
#include "image/StorageCopy.h"
#include "base/Serializable.h"

#include <algorithm>
#include <climits>

namespace tvk::img
{
//! Sizes and layout of a volume: voxel (x, y, z) is storage element
//! origin offset + z * plane stride + y * row stride + x, each coordinate
//! from -margin to its size + margin - 1. All index arithmetic is 32-bit.
class CVolumeBase
{
public:
    int getXSize() const { return m_xSize; }
    int getYSize() const { return m_ySize; }
    int getZSize() const { return m_zSize; }
    int getMargin() const { return m_margin; }
    int getRowStride() const { return m_rowStride; }
    int getPlaneStride() const { return m_planeStride; }
    int getOriginOffset() const { return m_originOffset; }
    int getIdx(int x, int y, int z) const
    {
        return m_originOffset + z * m_planeStride + y * m_rowStride + x;
    }

    //! True when 0 <= x < x size, 0 <= y < y size and 0 <= z < z size.
    bool checkPosition(int x, int y, int z) const
    {
        return x >= 0 && x < m_xSize && y >= 0 && y < m_ySize && z >= 0 && z < m_zSize;
    }

protected:
    //! Element count of the layout; CBadAllocation for negative sizes or a
    //! count that 32-bit indices cannot address.
    static int countFor(int x, int y, int z, int margin)
    {
        if (x < 0 || y < 0 || z < 0 || margin < 0) throw CBadAllocation();
        const long long m2 = 2LL * margin;
        const long long n = (x + m2) * (y + m2) * (z + m2);
        if (x + m2 > INT_MAX || y + m2 > INT_MAX || z + m2 > INT_MAX || n > INT_MAX)
            throw CBadAllocation();
        return static_cast<int>(n);
    }
    void setLayout(int x, int y, int z, int margin)
    {
        m_xSize = x;
        m_ySize = y;
        m_zSize = z;
        m_margin = margin;
        m_rowStride = x + 2 * margin;
        m_planeStride = m_rowStride * (y + 2 * margin);
        m_originOffset = (m_planeStride + m_rowStride + 1) * margin;
    }

    int m_xSize = 0;
    int m_ySize = 0;
    int m_zSize = 0;
    int m_margin = 0;
    int m_rowStride = 0;
    int m_planeStride = 0;
    int m_originOffset = 0;
};

//! Componentwise minimum of the sizes of two volumes.
inline void getMinSize(const CVolumeBase& a, const CVolumeBase& b, int& x, int& y, int& z)
{
    x = std::min(a.getXSize(), b.getXSize());
    y = std::min(a.getYSize(), b.getYSize());
    z = std::min(a.getZSize(), b.getZSize());
}

//! 3D volume with a margin of extra voxels on every side, over a shared
//! storage block (parted for the large volumes).
template <class T, class Storage = tvk::base::CPartedData<T>>
class CVolume : public tvk::base::CObject, public CVolumeBase, public tvk::mod::CSerializable
{
public:
    using tVoxel = T;
    using tStorage = Storage;
    using tImage = CImage<T, tvk::base::CRefData<T>>;

    //! Sizes and margin 0, an empty block.
    CVolume() { resize(0, 0, 0, 0); }
    CVolume(int x, int y, int z, int margin) { resize(x, y, z, margin); }
    //! Same sizes and margin, own voxels, margins included.
    CVolume(const CVolume& other);
    //! Makes this volume an independent copy of other, margins included.
    CVolume& operator=(const CVolume& other);
    ~CVolume() override = default;

    //! Sets the layout and resizes the storage; voxel values are not initialised.
    void resize(int x, int y, int z, int margin)
    {
        const int n = countFor(x, y, z, margin);
        m_data.resize(n);
        setLayout(x, y, z, margin);
    }

    //! Sets the layout and gives the volume a new block with every element 0, margins
    //! included; untouched parts of a large block take no memory (see resizeZeroed of
    //! the parted storage).
    void resizeZeroed(int x, int y, int z, int margin)
    {
        m_data.resizeZeroed(countFor(x, y, z, margin));
        setLayout(x, y, z, margin);
    }

    //! Gives up this volume's block and shares other's, with its layout.
    void makeRef(const CVolume& other)
    {
        if (&other == this) return;
        m_data.makeRef(other.m_data);
        static_cast<CVolumeBase&>(*this) = other;
    }

    //! Copies the common part (margins excluded) of other into this volume.
    virtual CVolume& copyFrom(const CVolume& other);

    //! Sets every element of the storage, margins included.
    T fill(T value) { return m_data.fill(value); }

    //! Plane copies into and from a 2D image over their overlap; false, with
    //! nothing copied, for a plane index outside the volume.
    bool getPlaneXY(int z, tImage& plane) const;
    bool getPlaneXZ(int y, tImage& plane) const;
    bool getPlaneYZ(int x, tImage& plane) const;
    bool setPlaneXY(int z, const tImage& plane);
    bool setPlaneXZ(int y, const tImage& plane);
    bool setPlaneYZ(int x, const tImage& plane);

    //! Trilinear interpolation at a position in voxel units; each of the eight
    //! weighted terms is truncated before summing. No bounds test: the caller
    //! keeps 0 <= position <= size and a margin of at least 2 covers the corners.
    T interpolate(const double position[3]) const;
    T interpolate(double x, double y, double z) const
    {
        const double p[3] = {x, y, z};
        return interpolate(p);
    }

    //! Fills every margin voxel from the inner voxels by mirroring about the
    //! faces. False, with nothing changed, when a size is 0.
    bool mirrorMargin();

    //! Makes this volume a copy of the box of source at (x, y, z) with extent
    //! (dx, dy, dz), clamped to the source, with the source's margin and the
    //! source voxels around the box as margin. A corner outside the source or
    //! a negative extent leaves the volume unchanged.
    CVolume& copyRegion(const CVolume& source, int x, int y, int z, int dx, int dy, int dz);

    T& at(int x, int y, int z) { return m_data.at(getIdx(x, y, z)); }
    const T& at(int x, int y, int z) const { return m_data.at(getIdx(x, y, z)); }
    T get(int x, int y, int z) const { return m_data.at(getIdx(x, y, z)); }
    void set(int x, int y, int z, T value) { m_data.at(getIdx(x, y, z)) = value; }

    Storage& getStorage() { return m_data; }
    const Storage& getStorage() const { return m_data; }

protected:
    //! Copies n voxels along y (stride row stride) from (x, y0, z) into out.
    void readColumn(int x, int z, T* out, int n) const;
    void writeColumn(int x, int z, const T* in, int n);

    // Smaller copies stay on the calling thread: waking the team costs more.
    static constexpr int PARALLEL_MIN = 1 << 18;

    Storage m_data;
};

template <class T, class Storage>
CVolume<T, Storage>::CVolume(const CVolume& other) : tvk::base::CObject(other), CVolumeBase(other)
{
    m_data.resize(other.m_data.getCount());
    const int m = m_margin;
    const int planeStride = m_planeStride;
    const int zEnd = m_zSize + m;
#pragma omp parallel for schedule(static) if (m_data.getCount() >= PARALLEL_MIN)
    for (int z = -m; z < zEnd; ++z)
    {
        const int first = (z + m) * planeStride;
        copyElements(other.m_data, first, m_data, first, planeStride);
    }
}

template <class T, class Storage>
CVolume<T, Storage>& CVolume<T, Storage>::operator=(const CVolume& other)
{
    if (&other == this) return *this;
    CVolume copy(other);
    m_data = copy.m_data;
    static_cast<CVolumeBase&>(*this) = other;
    return *this;
}

template <class T, class Storage>
CVolume<T, Storage>& CVolume<T, Storage>::copyFrom(const CVolume& other)
{
    if (&other == this) return *this;
    int sx, sy, sz;
    getMinSize(*this, other, sx, sy, sz);
    if (sx <= 0 || sy <= 0 || sz <= 0) return *this;
    for (int z = 0; z < sz; ++z)
    {
        for (int y = 0; y < sy; ++y)
        {
            copyElements(other.m_data, other.getIdx(0, y, z), m_data, getIdx(0, y, z), sx);
        }
    }
    return *this;
}

template <class T, class Storage>
bool CVolume<T, Storage>::getPlaneXY(int z, tImage& plane) const
{
    if (z < 0 || z >= m_zSize) return false;
    const int w = std::min(m_xSize, plane.getXSize());
    const int h = std::min(m_ySize, plane.getYSize());
    if (w <= 0) return true;
    for (int y = 0; y < h; ++y) readElements(m_data, getIdx(0, y, z), plane.getPtr(0, y), w);
    return true;
}

template <class T, class Storage>
bool CVolume<T, Storage>::setPlaneXY(int z, const tImage& plane)
{
    if (z < 0 || z >= m_zSize) return false;
    const int w = std::min(m_xSize, plane.getXSize());
    const int h = std::min(m_ySize, plane.getYSize());
    if (w <= 0) return true;
    for (int y = 0; y < h; ++y) writeElements(m_data, getIdx(0, y, z), plane.getPtr(0, y), w);
    return true;
}

template <class T, class Storage>
bool CVolume<T, Storage>::getPlaneXZ(int y, tImage& plane) const
{
    if (y < 0 || y >= m_ySize) return false;
    const int w = std::min(m_xSize, plane.getXSize());
    const int h = std::min(m_zSize, plane.getYSize());
    if (w <= 0) return true;
    for (int z = 0; z < h; ++z) readElements(m_data, getIdx(0, y, z), plane.getPtr(0, z), w);
    return true;
}

template <class T, class Storage>
bool CVolume<T, Storage>::setPlaneXZ(int y, const tImage& plane)
{
    if (y < 0 || y >= m_ySize) return false;
    const int w = std::min(m_xSize, plane.getXSize());
    const int h = std::min(m_zSize, plane.getYSize());
    if (w <= 0) return true;
    for (int z = 0; z < h; ++z) writeElements(m_data, getIdx(0, y, z), plane.getPtr(0, z), w);
    return true;
}

template <class T, class Storage>
void CVolume<T, Storage>::readColumn(int x, int z, T* out, int n) const
{
    const int first = getIdx(x, 0, z);
    const int last = first + (n - 1) * m_rowStride;
    if (Storage::samePart(first, last))
    {
        int run = 0;
        const T* p = m_data.getRun(first, run);
        for (int j = 0; j < n; ++j) out[j] = p[j * m_rowStride];
    }
    else
    {
        for (int j = 0; j < n; ++j) out[j] = m_data.at(first + j * m_rowStride);
    }
}

template <class T, class Storage>
void CVolume<T, Storage>::writeColumn(int x, int z, const T* in, int n)
{
    const int first = getIdx(x, 0, z);
    const int last = first + (n - 1) * m_rowStride;
    if (Storage::samePart(first, last))
    {
        int run = 0;
        T* p = m_data.getRun(first, run);
        for (int j = 0; j < n; ++j) p[j * m_rowStride] = in[j];
    }
    else
    {
        for (int j = 0; j < n; ++j) m_data.at(first + j * m_rowStride) = in[j];
    }
}

template <class T, class Storage>
bool CVolume<T, Storage>::getPlaneYZ(int x, tImage& plane) const
{
    if (x < 0 || x >= m_xSize) return false;
    const int w = std::min(m_ySize, plane.getXSize());
    const int h = std::min(m_zSize, plane.getYSize());
    if (w <= 0) return true;
    for (int z = 0; z < h; ++z) readColumn(x, z, plane.getPtr(0, z), w);
    return true;
}

template <class T, class Storage>
bool CVolume<T, Storage>::setPlaneYZ(int x, const tImage& plane)
{
    if (x < 0 || x >= m_xSize) return false;
    const int w = std::min(m_ySize, plane.getXSize());
    const int h = std::min(m_zSize, plane.getYSize());
    if (w <= 0) return true;
    for (int z = 0; z < h; ++z) writeColumn(x, z, plane.getPtr(0, z), w);
    return true;
}

template <class T, class Storage>
T CVolume<T, Storage>::interpolate(const double position[3]) const
{
    const int ix = static_cast<int>(position[0]);
    const int iy = static_cast<int>(position[1]);
    const int iz = static_cast<int>(position[2]);
    const double fx = position[0] - ix;
    const double fy = position[1] - iy;
    const double fz = position[2] - iz;
    const int r = m_rowStride;
    const int p = m_planeStride;
    const int i0 = m_originOffset + ix + iy * r + iz * p;

    double v[8];
    if (Storage::samePart(i0, i0 + p + r + 1))
    {
        int run = 0;
        const T* q = m_data.getRun(i0, run);
        v[0] = q[0], v[1] = q[1], v[2] = q[r], v[3] = q[r + 1];
        v[4] = q[p], v[5] = q[p + 1], v[6] = q[p + r], v[7] = q[p + r + 1];
    }
    else
    {
        v[0] = m_data.at(i0), v[1] = m_data.at(i0 + 1), v[2] = m_data.at(i0 + r),
        v[3] = m_data.at(i0 + r + 1);
        v[4] = m_data.at(i0 + p), v[5] = m_data.at(i0 + p + 1), v[6] = m_data.at(i0 + p + r),
        v[7] = m_data.at(i0 + p + r + 1);
    }
    const double wx[2] = {1.0 - fx, fx};
    const double wy[2] = {1.0 - fy, fy};
    const double wz[2] = {1.0 - fz, fz};
    int sum = 0;
    for (int c = 0; c < 8; ++c)
    {
        const double weight = wx[c & 1] * wy[(c >> 1) & 1] * wz[c >> 2];
        sum += static_cast<int>(v[c] * weight);
    }
    return static_cast<T>(sum);
}

template <class T, class Storage>
bool CVolume<T, Storage>::mirrorMargin()
{
    if (m_xSize <= 0 || m_ySize <= 0 || m_zSize <= 0) return false;
    const int m = m_margin;
    if (m == 0) return true;
        // Rows first, then the margin rows of each plane, then whole margin
        // planes: every copy reads only voxels that are already final. The inner
        // planes are independent of each other; handed out a few at a time, so
        // that a thread the system holds back does not hold up the others.
#pragma omp parallel for schedule(dynamic, 4) if (m_data.getCount() >= PARALLEL_MIN)
    for (int z = 0; z < m_zSize; ++z)
    {
        for (int y = 0; y < m_ySize; ++y)
        {
            for (int k = 1; k <= m; ++k)
            {
                at(-k, y, z) = get(mirrorIndex(-k, m_xSize), y, z);
                at(m_xSize - 1 + k, y, z) = get(mirrorIndex(m_xSize - 1 + k, m_xSize), y, z);
            }
        }
        for (int y = -m; y < m_ySize + m; ++y)
        {
            if (y >= 0 && y < m_ySize) continue;
            copyElements(m_data, getIdx(-m, mirrorIndex(y, m_ySize), z), m_data, getIdx(-m, y, z),
                         m_rowStride);
        }
    }
    for (int z = -m; z < m_zSize + m; ++z)
    {
        if (z >= 0 && z < m_zSize) continue;
        copyElements(m_data, getIdx(-m, -m, mirrorIndex(z, m_zSize)), m_data, getIdx(-m, -m, z),
                     m_planeStride);
    }
    return true;
}

template <class T, class Storage>
CVolume<T, Storage>& CVolume<T, Storage>::copyRegion(const CVolume& source, int x, int y, int z,
                                                     int dx, int dy, int dz)
{
    if (x < 0 || dx < 0 || x >= source.m_xSize || y < 0 || dy < 0 || y >= source.m_ySize || z < 0 ||
        dz < 0 || z >= source.m_zSize)
    {
        return *this;
    }
    if (&source == this)
    {
        CVolume box;
        box.copyRegion(source, x, y, z, dx, dy, dz);
        makeRef(box);
        return *this;
    }
    const int sx =
        static_cast<int>(std::min<long long>(static_cast<long long>(x) + dx, source.m_xSize) - x);
    const int sy =
        static_cast<int>(std::min<long long>(static_cast<long long>(y) + dy, source.m_ySize) - y);
    const int sz =
        static_cast<int>(std::min<long long>(static_cast<long long>(z) + dz, source.m_zSize) - z);
    const int m = source.m_margin;
    resize(sx, sy, sz, m);
    for (int k = -m; k < sz + m; ++k)
    {
        for (int j = -m; j < sy + m; ++j)
        {
            copyElements(source.m_data, source.getIdx(x - m, y + j, z + k), m_data,
                         getIdx(-m, j, k), m_rowStride);
        }
    }
    return *this;
}

}  // namespace tvk::img
