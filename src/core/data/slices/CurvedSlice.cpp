/*
 * Cuts a panoramic image along the dental curve out of the active density volume: each image
 * column is a point on the curve and each row a z plane. A column takes the nearest voxel, an
 * interpolated value, or the average or maximum of a slab line along the curve normal of
 * half-width m_halfWidth; the slab modes first burn the visible implants into the volume through
 * CImplantBurnIn, which gives the voxels back before the volume is released. update records the
 * inputs of a whole cut in m_cutKey; when only implants changed, a slab cut samples again just the
 * columns whose lines meet the old or new implant boxes, reusing the line offsets kept in
 * m_lineFirst and m_lineOffsets. projectImplant maps an implant's entry and apex onto image
 * coordinates.
 */
#include "data/slices/CurvedSlice.h"

#include "data/volume/CoordinatesConv.h"
#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/curve/DentalCurve.h"
#include "data/document/EntryTable.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/implants/ImplantVolume.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/SliceParallel.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace data
{
namespace
{
// Zero when the curve has no control array.
int controlPointCount(const CCurve2D& curve)
{
    const osg::Vec3dArray* points = curve.getControlArray();
    return points ? static_cast<int>(points->size()) : 0;
}
}  // namespace

//! Burns the visible implants into the volume and puts every saved box back when
//! it goes, also when the computation in between throws. Every box is saved
//! before any implant is burnt, so overlapping boxes all hold original voxels.
class CImplantBurnIn
{
public:
    // Only references are kept: the buffers and the volume must outlive the burn-in.
    CImplantBurnIn(std::vector<tvk::base::CSharedPtr<CImplantVolume>>& buffers,
                   CImplantVolume::tVolume& volume)
        : m_buffers(buffers), m_volume(volume)
    {
    }
    // Restoring in the destructor gives the voxels back even when an exception leaves update
    // between burn and restore.
    ~CImplantBurnIn() { restore(); }

    //! Puts the saved boxes back, last saved first; a second call does nothing.
    void restore()
    {
        // Restored in the reverse order of saving; m_saved is cleared so the destructor's call
        // after an explicit one writes nothing.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            m_buffers[it->slot]->restore(m_volume);
        m_saved.clear();
    }
    CImplantBurnIn(const CImplantBurnIn&) = delete;
    CImplantBurnIn& operator=(const CImplantBurnIn&) = delete;

    //! Finds the visible implants whose boxes lie in the volume, by slot; changes nothing.
    void collect(CDataStorage& storage, const CCoordinatesConv& conv)
    {
        m_items.clear();
        // Each slot up to this count has its own buffer, so saved boxes of different implants
        // never share storage.
        const int slots = std::min<int>(CCurvedSlice::IMPLANT_BUFFERS, m_buffers.size());
        for (int s = 0; s < slots; ++s)
        {
            CObjectPtr<CImplant> implant(storage.getEntry(Storage::Implant + s, ENTRY_READ));
            // A slot id of -1 or a hidden implant is skipped.
            if (implant->getSlotId() == -1 || !implant->isVisible()) continue;
            CCurvedSlice::SBurntImplant item;
            item.slot = s;
            item.entry = osg::Vec3f(implant->getPlacement().getTrans());
            osg::Vec3f d = implant->getDirection();
            // The direction is normalised so the apex lies exactly the type's length from the
            // entry point.
            d.normalize();
            item.apex = item.entry + d * implant->getType().length;
            item.radius = implant->getType().radius;
            if (CImplantVolume::findBox(item.entry, item.apex, item.radius, m_volume, conv,
                                        item.low, item.high))
                m_items.push_back(item);
        }
    }

    //! Burns the collected implants that wanted accepts (all without it).
    template <class F>
    void burn(const CCoordinatesConv& conv, F wanted)
    {
        for (const CCurvedSlice::SBurntImplant& item : m_items)
            if (wanted(item) &&
                m_buffers[item.slot]->save(item.entry, item.apex, item.radius, m_volume, conv))
                m_saved.push_back(item);
        // All saves run before the first burn, so no saved box holds another implant's density.
        for (const CCurvedSlice::SBurntImplant& item : m_saved)
            CImplantVolume::burn(item.entry, item.apex, item.radius, m_volume, conv);
    }
    void burn(const CCoordinatesConv& conv)
    {
        burn(conv, [](const CCurvedSlice::SBurntImplant&) { return true; });
    }

    //! The implants collected: those a whole cut burns.
    const std::vector<CCurvedSlice::SBurntImplant>& items() const { return m_items; }

private:
    std::vector<tvk::base::CSharedPtr<CImplantVolume>>& m_buffers;
    CImplantVolume::tVolume& m_volume;
    std::vector<CCurvedSlice::SBurntImplant> m_items;
    std::vector<CCurvedSlice::SBurntImplant> m_saved;
};

namespace
{
// One pass: p moves along the line to q onto the rectangle, axis by axis.
void clipPass(osg::Vec3d& p, const osg::Vec3d& q, double maxX, double maxY)
{
    // Example for x: p = (-2, 5), q = (2, 5) gives f = 2 / 4 = 0.5 and p = (0, 5); each later axis
    // moves p further along the same line towards q.
    if (p.x() < 0.0)
    {
        const double f = std::fabs(q.x()) / std::fabs(q.x() - p.x());
        p = p * f + q * (1.0 - f);
    }
    if (p.y() < 0.0)
    {
        const double f = std::fabs(q.y()) / std::fabs(q.y() - p.y());
        p = p * f + q * (1.0 - f);
    }
    if (p.x() > maxX)
    {
        const double f = std::fabs(maxX - q.x()) / std::fabs(p.x() - q.x());
        p = p * f + q * (1.0 - f);
    }
    if (p.y() > maxY)
    {
        const double f = std::fabs(maxY - q.y()) / std::fabs(p.y() - q.y());
        p = p * f + q * (1.0 - f);
    }
}
}  // namespace

void clipSegment(osg::Vec3d& a, const osg::Vec3d& b, double maxX, double maxY)
{
    // The second pass, b towards the clipped a, changes nothing: b lies inside.
    clipPass(a, b, maxX, maxY);
}

// Bresenham's line, both ends included, max(dx, dy) + 1 points. Example: (0, 0) to (4, 1) gives
// (0, 0), (1, 0), (2, 1), (3, 1), (4, 1).
void rasterizeLine(std::vector<SLinePoint>& out, SLinePoint a, SLinePoint b)
{
    out.clear();
    int dx = std::abs(b.x - a.x);
    int dy = std::abs(b.y - a.y);
    const int sx = b.x >= a.x ? 1 : -1;
    const int sy = b.y >= a.y ? 1 : -1;
    SLinePoint p = a;
    out.push_back(p);
    // Steps along x when the line is flatter; otherwise along y, which covers diagonals and a ==
    // b, where out holds only a.
    if (dy < dx)
    {
        int e = 2 * dy - dx;
        for (int i = 0; i < dx; ++i)
        {
            if (e < 0)
                e += 2 * dy;
            else
            {
                e += 2 * dy - 2 * dx;
                p.y += sy;
            }
            p.x += sx;
            out.push_back(p);
        }
        return;
    }
    int e = 2 * dx - dy;
    for (int i = 0; i < dy; ++i)
    {
        if (e < 0)
            e += 2 * dx;
        else
        {
            e += 2 * dx - 2 * dy;
            p.x += sx;
        }
        p.y += sy;
        out.push_back(p);
    }
}

CCurvedSlice::CCurvedSlice() = default;
CCurvedSlice::~CCurvedSlice() = default;

void CCurvedSlice::reset()
{
    CSlice::reset();
    m_halfWidth = 15.0;
    m_mode = MODE_SLAB_AVERAGE;
    m_fullMode = MODE_SLAB_AVERAGE;
    m_fastMode = MODE_INTERPOLATED;
    m_buffers.clear();
    // One implant buffer per slot, each holding its own saved box.
    for (int i = 0; i < IMPLANT_BUFFERS; ++i) m_buffers.emplace_back(new CImplantVolume);
    // An invalid cut forces the next update to cut the whole image.
    m_cutValid = false;
    m_burnt.clear();
    m_lineFirst.clear();
    m_lineOffsets.clear();
}

int CCurvedSlice::computeWidth(const CDentalCurve& curve, const CDensityData& volume)
{
    const double scale[2] = {1.0 / volume.getDX(), 1.0 / volume.getDY()};
    const int n = controlPointCount(curve);
    double length = 0.0;
    // scale holds the inverse voxel sizes in x and y, so length and the width derived from it
    // count voxels.
    for (int i = 0; i + 1 < n; ++i) length += curve.getSegmentLength(i, scale);
    // A curve far outside any volume must not ask for an image larger than an int.
    if (!(length > 0.0)) return 0;
    // Truncates to whole columns, at most 1e6; the negated test above also turns a NaN length into
    // 0.
    return static_cast<int>(std::min(length, 1.0e6));
}

int CCurvedSlice::getWidth()
{
    CObjectPtr<CDentalCurve> curve(storage().getEntry(Storage::DentalCurve, ENTRY_READ));
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    CObjectPtr<CDensityData> data(storage().getEntry(id, ENTRY_READ));
    return computeWidth(*curve, *data);
}

namespace
{
// Changes that came only through the implants' entry leave the curve, the volume
// and the window as they were.
bool panoramicSeesOnlyImplantChanges(const CEntryChanges& changes)
{
    const CEntryChanges::tIds& ids = changes.getIds();
    // An empty id list is not taken for an implants-only change.
    return !ids.empty() &&
           std::all_of(ids.begin(), ids.end(), [](int id) { return id == Storage::AllImplants; });
}

bool sameBurntImplant(const CCurvedSlice::SBurntImplant& a, const CCurvedSlice::SBurntImplant& b)
{
    // Exact comparison: any move of an implant, however small, counts as a change of its box.
    return a.entry == b.entry && a.apex == b.apex && a.radius == b.radius;
}
}  // namespace

void CCurvedSlice::update(const CEntryChanges& changes)
{
    // Changes that all carry flag 32, or all carry flag 64, leave the image as it is.
    if (changes.checkFlagsAll(32) || changes.checkFlagsAll(64)) return;

    CObjectPtr<CDentalCurve> curve(storage().getEntry(Storage::DentalCurve, ENTRY_READ));
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    CObjectPtr<CDensityData> data(storage().getEntry(id, ENTRY_READ));
    const CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
    m_halfWidth = curve->getWidth();

    short background;
    {
        CObjectPtr<CDensityWindow> window(storage().getEntry(Storage::DensityWindow, ENTRY_READ));
        const SDensityWindow& dw = window->getWindow();
        // The lower end of the density window: centre 400 and width 2000 give -600.
        background = static_cast<short>(dw.centre - dw.width / 2);
    }
    // Any change of data set, its version, the curve's version, the mode, the background or the
    // half-width forces a whole cut.
    const SCutKey key{id,
                      data.getEntry()->getVersion(),
                      curve.getEntry()->getVersion(),
                      m_mode,
                      background,
                      m_halfWidth};
    const bool implantsOnly =
        m_cutValid && key == m_cutKey && panoramicSeesOnlyImplantChanges(changes);
    const bool slab = m_mode == MODE_SLAB_AVERAGE || m_mode == MODE_SLAB_MAXIMUM;
    // Non-slab modes never burn implants, so an implants-only change leaves their image as it was,
    // with no columns cut again.
    if (implantsOnly && !slab)
    {
        m_recutColumns = 0;
        return;
    }
    // A cut that throws half way leaves an image that only a whole cut can mend.
    m_cutValid = false;

    CObjectPtr<CAllImplants> implants(storage().getEntry(Storage::AllImplants, ENTRY_READ));
    // Made before any burning, so its destructor restores the boxes whichever way update leaves.
    CImplantBurnIn burnIn(m_buffers, *data);
    // Only slab modes see implants; the other modes sample the volume without them.
    if (slab) burnIn.collect(storage(), conv);

    if (implantsOnly)
    {
        int rows[2] = {0, 0};
        recutImplantColumns(*data, conv, burnIn, background, rows);
        // The implants now burnt are kept as the reference the next recut compares against.
        m_burnt = burnIn.items();
        burnIn.restore();
        // The volume is released only after its voxels have been put back.
        data.release();
        m_cutKey = key;
        m_cutValid = true;
        if (m_recutColumns == 0) return;
        // The average mode recolours only the rows that were cut again.
        const bool reload = m_mode == MODE_SLAB_AVERAGE ? colorizeAutoContrastRows(rows[0], rows[1])
                                                        : colorize(false);
        updateTexture(reload);
        return;
    }

    if (slab) burnIn.burn(conv);
    const int w = computeWidth(*curve, *data);
    const int h = data->getZSize();
    m_densityImage.resize(w, h, 0);
    // Columns outside the volume and rows never written keep the background.
    m_densityImage.fill(background);

    const int n = controlPointCount(*curve);
    const int nseg = n >= 2 ? n - 1 : 0;
    std::vector<double> lengths(static_cast<std::size_t>(nseg));
    double total = 0.0;
    // Lengths without scale are used only as proportions of total, so their unit drops out.
    for (int i = 0; i < nseg; ++i) total += lengths[i] = curve->getSegmentLength(i, nullptr);

    // Curve points in voxels and their unit normals, one per column; z = -1 marks
    // a column whose point lies outside the volume.
    const int X = data->getXSize(), Y = data->getYSize();
    std::vector<osg::Vec3d> points, normals;
    if (total > 0.0 && w > 0 && X > 0 && Y > 0)
    {
        double t = 0.0;
        int k = 0;
        for (int i = 0; i < nseg; ++i)
        {
            // Columns per segment are proportional to length: lengths 10 and 30 with w = 100 give
            // 25 and 75. dt spreads the segment's 1 / nseg of the parameter over its c columns; t
            // is advanced before the first sample, so column 0 sits at t = dt, not 0.
            const double c = lengths[i] / total * w;
            if (!(c > 0.0)) continue;
            const double dt = (1.0 / nseg) / c;
            const double end = k + c;
            // end is fractional, so a segment's leftover fraction carries into the next; the count
            // can differ from w by rounding.
            while (k < end)
            {
                t += dt;
                osg::Vec3d p;
                curve->getPoint(t, p);
                const osg::Vec3d pv(p.x() * conv.getInvVoxelSizeX(),
                                    p.y() * conv.getInvVoxelSizeY(), 0.0);
                // The far faces X and Y are accepted; the sampling below clamps such points to the
                // last voxel.
                if (pv.x() >= 0.0 && pv.x() <= X && pv.y() >= 0.0 && pv.y() <= Y)
                {
                    osg::Vec3d normal;
                    curve->getNormal(t, normal);
                    const double len = normal.length();
                    // A zero normal is kept unnormalised.
                    if (len > 0.0) normal /= len;
                    points.push_back(pv);
                    normals.push_back(normal);
                }
                else
                {
                    points.emplace_back(0.0, 0.0, -1.0);
                    normals.emplace_back(0.0, 0.0, -1.0);
                }
                ++k;
            }
        }
    }
    // The rounding in the loops above can give a few more or fewer points than w; only columns
    // that have both a point and an image column are cut.
    const int columns = std::min<int>(static_cast<int>(points.size()), w);
    m_lineFirst.clear();
    m_lineOffsets.clear();
    m_recutColumns = columns;

    if (slab && X > 0 && Y > 0)
    {
        // The voxel offsets of every column's slab line, rasterised once for all planes.
        const double R = m_halfWidth / data->getDX();
        // columns + 1 entries: line q is m_lineOffsets[first[q], first[q + 1]), and a column
        // outside the volume gets an empty range.
        m_lineFirst.assign(static_cast<std::size_t>(columns) + 1, 0);
        std::vector<SLinePoint> line;
        const int rowStride = data->getRowStride();
        m_lineRowStride = rowStride;
        for (int q = 0; q < columns; ++q)
        {
            m_lineFirst[q] = static_cast<int>(m_lineOffsets.size());
            const osg::Vec3d& P = points[q];
            if (P.z() < 0.0) continue;
            osg::Vec3d A = P - normals[q] * R;
            osg::Vec3d B = P + normals[q] * R;
            // The last voxel is X - 1: clipping onto X would read one past it.
            osg::Vec3d Pin(std::min(P.x(), X - 1.0), std::min(P.y(), Y - 1.0), P.z());
            // Both ends are clipped towards the point inside, so the whole line stays in 0..X - 1
            // and 0..Y - 1.
            clipSegment(A, Pin, X - 1.0, Y - 1.0);
            clipSegment(B, Pin, X - 1.0, Y - 1.0);
            auto toPoint = [&](const osg::Vec3d& v)
            {
                // The clamp catches values that rounding in the clipping left just outside after
                // truncation.
                return SLinePoint{std::clamp(static_cast<int>(v.x()), 0, X - 1),
                                  std::clamp(static_cast<int>(v.y()), 0, Y - 1)};
            };
            rasterizeLine(line, toPoint(A), toPoint(B));
            // The offset within one plane, y·rowStride + x, is the same for every z.
            for (const SLinePoint& s : line) m_lineOffsets.push_back(s.y * rowStride + s.x);
        }
        m_lineFirst[columns] = static_cast<int>(m_lineOffsets.size());
        std::vector<int> all(static_cast<std::size_t>(columns));
        for (int q = 0; q < columns; ++q) all[q] = q;
        // A whole cut samples every column in every row.
        cutSlabColumns(*data, all, 0, h, background);
    }
    else if (m_mode == MODE_NEAREST || m_mode == MODE_INTERPOLATED)
    {
        // Per column the in-plane part of the sampling, the same for every row.
        const bool nearest = m_mode == MODE_NEAREST;
        const int rowStride = data->getRowStride();
        std::vector<SPlaneInterpolation> samples(static_cast<std::size_t>(columns));
        std::vector<char> used(static_cast<std::size_t>(columns), 0);
        for (int q = 0; q < columns; ++q)
        {
            const osg::Vec3d& P = points[q];
            if (P.z() < 0.0) continue;
            used[q] = 1;
            if (nearest)
            {
                // A point on the far face belongs to the last voxel, not one past it.
                const int x = std::min(static_cast<int>(P.x()), X - 1);
                const int y = std::min(static_cast<int>(P.y()), Y - 1);
                samples[q].offset = y * rowStride + x;
            }
            else
            {
                samples[q] = SPlaneInterpolation(P.x(), P.y(), rowStride);
            }
        }
        const long long work = static_cast<long long>(columns) * h;
        parallelChunks(h, work >= PARALLEL_SAMPLES ? 8 : h,
                       [&](int z0, int z1)
                       {
                           for (int z = z0; z < z1; ++z)
                           {
                               // Each chunk writes only its own rows of m_densityImage, so no two
                               // threads write the same output row.
                               const CDensityPlane plane(*data, z);
                               short* out = m_densityImage.getPtr(0, z);
                               for (int q = 0; q < columns; ++q)
                               {
                                   if (!used[q]) continue;
                                   out[q] = nearest ? plane[samples[q].offset]
                                                    : plane.interpolate(samples[q], rowStride);
                               }
                           }
                       });
    }

    // The patient volume gets its voxels back before anyone else can see it.
    m_burnt = burnIn.items();
    burnIn.restore();
    data.release();
    m_cutKey = key;
    m_cutValid = true;

    // The average mode uses auto contrast; the others use the plain colouring.
    const bool reload = m_mode == MODE_SLAB_AVERAGE ? colorizeAutoContrast(false) : colorize(false);
    updateTexture(reload);
}

void CCurvedSlice::cutSlabColumns(const CDensityData& data, const std::vector<int>& columns, int z0,
                                  int z1, short background)
{
    if (z1 <= z0 || columns.empty()) return;
    const bool average = m_mode == MODE_SLAB_AVERAGE;
    const std::vector<int>& first = m_lineFirst;
    const std::vector<int>& offsets = m_lineOffsets;
    long long samples = 0;
    // samples counts every line point of the chosen columns.
    for (int q : columns) samples += first[q + 1] - first[q];
    // A few columns cut again after a move stay on this thread: waking the helpers
    // costs more than they save, and they would spin beside the renderer's threads.
    const long long work = samples * (z1 - z0);
    // Fewer columns than lines means a recut of some columns, which needs eight times as much work
    // before it is split across threads.
    const long long least =
        columns.size() + 1 < m_lineFirst.size() ? 8 * PARALLEL_SAMPLES : PARALLEL_SAMPLES;
    parallelChunks(z1 - z0, work >= least ? 2 : z1 - z0,
                   [&](int r0, int r1)
                   {
                       for (int z = z0 + r0; z < z0 + r1; ++z)
                       {
                           const CDensityPlane plane(data, z);
                           short* out = m_densityImage.getPtr(0, z);
                           for (int q : columns)
                           {
                               const int b = first[q], e = first[q + 1];
                               if (b == e) continue;
                               if (average)
                               {
                                   int sum = 0;
                                   for (int i = b; i < e; ++i) sum += plane[offsets[i]];
                                   // Integer division truncates towards zero: a sum of -7 over 2
                                   // points gives -3.
                                   out[q] = static_cast<short>(sum / (e - b));
                               }
                               else
                               {
                                   // The maximum starts at the background, so voxels below it
                                   // never show.
                                   short m = background;
                                   for (int i = b; i < e; ++i) m = std::max(m, plane[offsets[i]]);
                                   out[q] = m;
                               }
                           }
                       }
                   });
}

void CCurvedSlice::recutImplantColumns(const CDensityData& data, const CCoordinatesConv& conv,
                                       CImplantBurnIn& burnIn, short background, int rows[2])
{
    m_recutColumns = 0;
    rows[0] = rows[1] = 0;
    // The boxes of the implants that moved, came or went, at their old and new places.
    std::vector<const SBurntImplant*> before(IMPLANT_BUFFERS, nullptr),
        after(IMPLANT_BUFFERS, nullptr);
    // Indexed by slot: the burnt implant of the last cut and that of now, null where a slot had
    // none.
    for (const SBurntImplant& b : m_burnt) before[b.slot] = &b;
    for (const SBurntImplant& b : burnIn.items()) after[b.slot] = &b;
    std::vector<const SBurntImplant*> boxes;
    for (int s = 0; s < IMPLANT_BUFFERS; ++s)
    {
        // An implant at the same place burns the same voxels, so its columns need no new cut.
        if (before[s] && after[s] && sameBurntImplant(*before[s], *after[s])) continue;
        if (before[s]) boxes.push_back(before[s]);
        if (after[s]) boxes.push_back(after[s]);
    }
    // Zero when the last whole cut built no slab lines.
    const int columns = std::max<int>(static_cast<int>(m_lineFirst.size()) - 1, 0);
    if (boxes.empty() || columns == 0 || m_lineRowStride <= 0) return;

    // The columns to cut again, and the voxels they read: every point of their
    // lines (lo, hi) in planes z0 <= z < z1.
    int lo[3] = {INT_MAX, INT_MAX, data.getZSize()}, hi[3] = {INT_MIN, INT_MIN, -1};
    for (const SBurntImplant* b : boxes)
    {
        lo[2] = std::min(lo[2], b->low[2]);
        hi[2] = std::max(hi[2], b->high[2]);
    }
    std::vector<int> touched;
    for (int q = 0; q < columns; ++q)
    {
        const int first = m_lineFirst[q], last = m_lineFirst[q + 1];
        bool hit = false;
        for (int i = first; i < last && !hit; ++i)
        {
            // Offset back to voxel: 1030 with a row stride of 512 gives x = 6, y = 2.
            const int x = m_lineOffsets[i] % m_lineRowStride;
            const int y = m_lineOffsets[i] / m_lineRowStride;
            for (const SBurntImplant* b : boxes)
                if (x >= b->low[0] && x <= b->high[0] && y >= b->low[1] && y <= b->high[1])
                {
                    hit = true;
                    break;
                }
        }
        if (!hit) continue;
        touched.push_back(q);
        for (int i = first; i < last; ++i)
        {
            const int x = m_lineOffsets[i] % m_lineRowStride;
            const int y = m_lineOffsets[i] / m_lineRowStride;
            // The bounding box of every point of every touched line, not only the points inside an
            // implant box.
            lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
            lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
        }
    }
    if (touched.empty()) return;
    // Only implants whose boxes meet those voxels can change what the columns read.
    burnIn.burn(conv,
                [&](const SBurntImplant& b)
                {
                    // Plain box overlap on all three axes; an implant that fails it is neither
                    // saved nor burnt.
                    for (int i = 0; i < 3; ++i)
                        if (b.high[i] < lo[i] || b.low[i] > hi[i]) return false;
                    return true;
                });
    // The z range is clipped to the volume's planes.
    const int z0 = std::max(lo[2], 0), z1 = std::min(hi[2] + 1, data.getZSize());
    cutSlabColumns(data, touched, z0, z1, background);
    m_recutColumns = static_cast<int>(touched.size());
    // The cut rows, returned so update can recolour just them.
    rows[0] = z0;
    rows[1] = z1;
}

// Maps entry and apex to a column by their nearest curve parameter and gives the axis as the
// difference. Example: two segments of lengths 10 and 30 and t = 0.75 give j = 1, before = 10 and
// f = (2·0.25·30 + 10) / 40 = 0.625; with a 400-column image the column is 250.
void CCurvedSlice::projectImplant(const CImplant& implant, double entry[2], double axis[2])
{
    CObjectPtr<CDentalCurve> curve(storage().getEntry(Storage::DentalCurve, ENTRY_READ));
    const osg::Vec3f E = osg::Vec3f(implant.getPlacement().getTrans());
    const osg::Vec3f A = E + implant.getDirection() * implant.getType().length;

    const int n = controlPointCount(*curve);
    const int nseg = n >= 2 ? n - 1 : 0;
    std::vector<double> lengths(static_cast<std::size_t>(nseg));
    double total = 0.0;
    for (int i = 0; i < nseg; ++i) total += lengths[i] = curve->getSegmentLength(i, nullptr);
    const int w = m_densityImage.getXSize();

    auto column = [&](const osg::Vec3f& point)
    {
        // A curve without length puts every point at column 0.
        if (nseg == 0 || !(total > 0.0)) return 0.0;
        osg::Vec3d nearest;
        const double t = curve->findNearestParameter(osg::Vec3d(point), nearest);
        // t = 1 gives j = nseg, where Lj is 0 and before is the full length, so f = 1.
        const int j = std::clamp(static_cast<int>(t * nseg), 0, nseg);
        double before = 0.0;
        for (int i = 0; i < j; ++i) before += lengths[i];
        const double Lj = j < nseg ? lengths[j] : 0.0;
        const double f = (nseg * (t - static_cast<double>(j) / nseg) * Lj + before) / total;
        return f * w;
    };
    const double xE = column(E);
    const double xA = column(A);
    entry[0] = xE;
    // The second coordinate is the point's z, not converted.
    entry[1] = E.z();
    axis[0] = xA - xE;
    axis[1] = A.z() - E.z();
}

void registerCurvedSliceEntry(CStorableFactory& factory)
{
    // The entry is registered with its table dependencies, like the model entries.
    factory.registerEntry(Storage::CurvedSlice, &CObjectHolder<CCurvedSlice>::create,
                          Storage::getTableDependencies(Storage::CurvedSlice));
}

}  // namespace data
