// fuzz-links: mshk
// STL reading of arbitrary bytes; what reads is then run through the mesh
// algorithms, which must cope with any surface a file can describe.

#include "mesh/MCDecimation.h"
#include "mesh/MCSmallAreasReduction.h"
#include "mesh/MCSmoothing.h"
#include "mesh/MCTriS.h"
#include "module/Channel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    mshk::MCTriS mesh;
    mshk::MCVerticeS& vs = *mesh.getVerticeS();
    mesh.addTri(vs.addVertex(0, 0, 0), vs.addVertex(1, 0, 0), vs.addVertex(0, 1, 0));
    tvk::mod::CMemoryChannel in(data, size);
    if (!mesh.readSTL(in))
    {
        // A failed read keeps the mesh as it was.
        if (mesh.getCount() != 1 || vs.getCount() != 3) std::abort();
        return 0;
    }
    if (mesh.getCount() > 3000) return 0;
    tvk::mod::CMemoryChannel out;
    if (!mesh.writeBinarySTL(out)) std::abort();
    mshk::MCSmoothing().smooth(mesh, 1, 0.6073, 0.1);
    mshk::MCDecimation().decimate(mesh, mesh.getCount() / 2);
    mshk::MCSmallAreasReduction().keepLargest(mesh);
    mshk::MCSmallAreasReduction().removeSmall(mesh, 3);
    return 0;
}
