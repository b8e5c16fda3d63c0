#pragma once

#include "image/Volume.h"

#include <memory>

namespace tvk::img
{
//! Base of the volume filters: filters source into destination.
template <class V>
class CVolumeFilter
{
public:
    using tVolume = V;
    using tVoxel = typename V::tVoxel;

    virtual ~CVolumeFilter() = default;
    //! True when the destination holds the filtered volume.
    virtual bool operator()(const V& source, V& destination) = 0;

protected:
    //! Sets every voxel of the common extent of the two volumes to
    //! response(source, x, y, z), planes in parallel. Filtering in place
    //! reads a copy of the source.
    template <class Response>
    static void applyPerVoxel(const V& source, V& destination, Response response)
    {
        std::unique_ptr<V> copy;
        const V* src = &source;
        if (&source == &destination)
        {
            copy.reset(new V(source));
            src = copy.get();
        }
        int sx, sy, sz;
        getMinSize(*src, destination, sx, sy, sz);
#pragma omp parallel for schedule(static)
        for (int z = 0; z < sz; ++z)
            for (int y = 0; y < sy; ++y)
                for (int x = 0; x < sx; ++x) destination.set(x, y, z, response(*src, x, y, z));
    }
};

}  // namespace tvk::img
