#include "mesh/MCMarchingCubes.h"

#include "image/StorageCopy.h"
#include "mesh/MCTables.h"

#include <bitset>

namespace mshk
{
namespace
{
// Corner offsets in cell units, matching the corner numbering of the tables.
constexpr int CORNER_OFFSET[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Membership of neighbour cases in the patch rows: [table][current case] -> set of neighbour cases.
struct SPatchSets
{
    std::bitset<256> sets[3][256];
    bool any[3][256] = {};
    SPatchSets()
    {
        const int(*tables[3])[11] = {tables::patchPrevSlice, tables::patchPrevRow,
                                     tables::patchPrevColumn};
        for (int t = 0; t < 3; ++t)
            for (int c = 0; c < 256; ++c)
                for (int i = 0; i < 11 && tables[t][c][i] >= 0; ++i)
                {
                    sets[t][c].set(tables[t][c][i]);
                    any[t][c] = true;
                }
    }
};

const SPatchSets& patchSets()
{
    static const SPatchSets sets;
    return sets;
}

int insideCount(int cellCase) { return static_cast<int>(std::bitset<8>(cellCase).count()); }
}  // namespace

MCMarchingCubes::MCMarchingCubes() = default;

MCMarchingCubes::~MCMarchingCubes() { freeBuffers(); }

void MCMarchingCubes::setVolumeGeometry(int x, int y, int z, float dx, float dy, float dz)
{
    m_sizeX = x;
    m_sizeY = y;
    m_sizeZ = z;
    m_dx = dx;
    m_dy = dy;
    m_dz = dz;
}

void MCMarchingCubes::freeBuffers()
{
    for (auto* v : {&m_casePlane[0], &m_casePlane[1], &m_insidePlane[0], &m_insidePlane[1]})
        std::vector<std::uint8_t>().swap(*v);
    for (auto* v : {&m_lowerX, &m_lowerY, &m_upperX, &m_upperY, &m_vertical})
        std::vector<MCVertex*>().swap(*v);
}

MCVertex* MCMarchingCubes::edgeVertex(int edge, int c)
{
    const int s = m_rowLength;
    MCVertex** slot = nullptr;
    switch (edge)
    {
        case 0:
            slot = &m_lowerX[c];
            break;
        case 1:
            slot = &m_lowerY[c + 1];
            break;
        case 2:
            slot = &m_lowerX[c + s];
            break;
        case 3:
            slot = &m_lowerY[c];
            break;
        case 4:
            slot = &m_vertical[c];
            break;
        case 5:
            slot = &m_vertical[c + 1];
            break;
        case 6:
            slot = &m_vertical[c + s + 1];
            break;
        case 7:
            slot = &m_vertical[c + s];
            break;
        case 8:
            slot = &m_upperX[c];
            break;
        case 9:
            slot = &m_upperY[c + 1];
            break;
        case 10:
            slot = &m_upperX[c + s];
            break;
        default:
            slot = &m_upperY[c];
            break;
    }
    if (!*slot)
    {
        const MCPoint3D& a = m_corners[tables::edgeToCorners[edge][0]];
        const MCPoint3D& b = m_corners[tables::edgeToCorners[edge][1]];
        *slot = m_mesh->getVerticeS()->addVertex(0.5 * (a.x + b.x), 0.5 * (a.y + b.y),
                                                 0.5 * (a.z + b.z));
    }
    return *slot;
}

void MCMarchingCubes::triangulate(int cellCase, int c)
{
    const int* row = tables::triTable[cellCase];
    for (int t = 0; t < 12 && row[t] >= 0; t += 3)
    {
        MCVertex* p = edgeVertex(row[t], c);
        MCVertex* q = edgeVertex(row[t + 1], c);
        MCVertex* r = edgeVertex(row[t + 2], c);
        m_mesh->addTri(p, q, r);
    }
}

void MCMarchingCubes::patch(int cellCase, int c)
{
    const SPatchSets& sets = patchSets();
    const int s = m_rowLength;
    const bool f = insideCount(cellCase) <= 4;
    // Previous slice, previous row, previous column: the neighbour's case and
    // the edges of the shared face (in the order the patch triangles use).
    const int neighbour[3] = {m_casePlane[1][c + s + 1], m_casePlane[0][c + 1],
                              m_casePlane[0][c + s]};
    static constexpr int FACE_EDGES[3][4] = {{0, 1, 2, 3}, {0, 4, 8, 5}, {3, 7, 11, 4}};
    for (int n = 0; n < 3; ++n)
    {
        if (!sets.any[n][cellCase] || !sets.sets[n][cellCase].test(neighbour[n])) continue;
        MCVertex* e[4];
        for (int i = 0; i < 4; ++i) e[i] = edgeVertex(FACE_EDGES[n][i], c);
        if (f)
        {
            m_mesh->addTri(e[0], e[1], e[2]);
            m_mesh->addTri(e[2], e[3], e[0]);
        }
        else
        {
            m_mesh->addTri(e[0], e[2], e[1]);
            m_mesh->addTri(e[2], e[0], e[3]);
        }
    }
}

bool MCMarchingCubes::generate(MCTriS& mesh, std::int32_t thresholds, const tVolume& volume)
{
    m_mesh = &mesh;
    freeBuffers();
    const int low = static_cast<std::int16_t>(thresholds & 0xFFFF);
    const int high =
        static_cast<std::int16_t>((static_cast<std::uint32_t>(thresholds) >> 16) & 0xFFFF);
    const int X = std::max(m_sizeX, 0), Y = std::max(m_sizeY, 0), Z = std::max(m_sizeZ, 0);
    m_rowLength = X + 10;
    m_rowCount = Y + 10;
    const int s = m_rowLength;
    const std::size_t n = std::size_t(m_rowLength) * std::size_t(m_rowCount);
    for (auto* v : {&m_casePlane[0], &m_casePlane[1], &m_insidePlane[0], &m_insidePlane[1]})
        v->assign(n, 0);
    for (auto* v : {&m_lowerX, &m_lowerY, &m_upperX, &m_upperY, &m_vertical}) v->assign(n, nullptr);
    setMax(Z);
    setCounter(0);

    const int vx = volume.getXSize(), vy = volume.getYSize(), vz = volume.getZSize();
    std::vector<short> row(std::size_t(std::max(vx, 0)) + 1);
    for (int i = 0; i <= Z; ++i)
    {
        const double z0 = (i - 0.5) * m_dz, z1 = z0 + m_dz;
        for (int k = 0; k < 8; ++k) m_corners[k].z = CORNER_OFFSET[k][2] ? z1 : z0;
        std::uint8_t* inside = m_insidePlane[0].data();
        const std::uint8_t* prevInside = m_insidePlane[1].data();
        std::uint8_t* cases = m_casePlane[0].data();
        for (int j = 0; j <= Y; ++j)
        {
            const double y0 = (j - 0.5) * m_dy, y1 = y0 + m_dy;
            for (int k = 0; k < 8; ++k) m_corners[k].y = CORNER_OFFSET[k][1] ? y1 : y0;
            // Voxels of this row that lie in the volume; the slice, row and
            // column past the grid are outside.
            const bool rowInVolume = i < std::min(vz, Z) && j < std::min(vy, Y);
            const int inRow = rowInVolume ? std::min(vx, X) : 0;
            if (inRow > 0)
                tvk::img::readElements(volume.getStorage(), volume.getIdx(0, j, i), row.data(),
                                       inRow);
            const int base = j * s;
            for (int k = 0; k <= X; ++k)
            {
                const int c = base + k;  // plane position (k, j)
                const int value = k < inRow ? row[k] : 0;
                inside[c + s + 1] = (k < inRow && value >= low && value <= high) ? 1 : 0;
                const int cellCase = prevInside[c] | prevInside[c + 1] << 1 |
                                     prevInside[c + s + 1] << 2 | prevInside[c + s] << 3 |
                                     inside[c] << 4 | inside[c + 1] << 5 | inside[c + s + 1] << 6 |
                                     inside[c + s] << 7;
                cases[c + s + 1] = static_cast<std::uint8_t>(cellCase);
                if (cellCase == 0 || cellCase == 255) continue;
                const double x0 = (k - 0.5) * m_dx, x1 = x0 + m_dx;
                for (int q = 0; q < 8; ++q) m_corners[q].x = CORNER_OFFSET[q][0] ? x1 : x0;
                triangulate(cellCase, c);
                patch(cellCase, c);
            }
        }
        std::swap(m_insidePlane[0], m_insidePlane[1]);
        std::swap(m_casePlane[0], m_casePlane[1]);
        std::swap(m_upperX, m_lowerX);
        std::swap(m_upperY, m_lowerY);
        std::fill(m_insidePlane[0].begin(), m_insidePlane[0].end(), 0);
        std::fill(m_casePlane[0].begin(), m_casePlane[0].end(), 0);
        std::fill(m_upperX.begin(), m_upperX.end(), nullptr);
        std::fill(m_upperY.begin(), m_upperY.end(), nullptr);
        std::fill(m_vertical.begin(), m_vertical.end(), nullptr);
        if (!progress())
        {
            freeBuffers();
            return false;
        }
    }
    resetProgressFunc();
    freeBuffers();
    return true;
}

}  // namespace mshk
