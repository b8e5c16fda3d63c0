/*
 * The examination answers the global signals by reading or changing entries in its storage. Most
 * setters fetch their entry with ENTRY_CREATE, return early when the entry already holds the
 * value, and otherwise change it and invalidate the entry so that its dependants are told. The
 * constructor connects every handler and then registers and creates the general entries; the
 * destructor removes the connections in the reverse order. Volume loads, DICOM imports and crops
 * all end in densityDataChanged, which the dental examination overrides to lay a default arch over
 * a new patient volume. The extended examination adds the saved-entry list and the planning change
 * tracker.
 */
#include "data/document/Examination.h"

#include "base/Log.h"
#include "data/slices/CurvedSlice.h"
#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/curve/DentalCurve.h"
#include "data/document/EntryTable.h"
#include "data/document/GlobalSignals.h"
#include "data/implants/Implant.h"
#include "data/document/PlanningChanges.h"
#include "data/slices/NormalSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/coloring/RegionColoring.h"
#include "data/volume/RegionData.h"
#include "data/storage/SerializationManager.h"
#include "data/volume/SeriesImport.h"
#include "data/document/SmallObjects.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/volume/VolumeOfInterest.h"
#include "module/Channel.h"
#include "module/SafeFile.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"
#include "system/TextConversion.h"

#include <algorithm>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <new>

namespace data
{
namespace
{
// How long loadVolumeFile waits for the file channel to open before it gives up and returns false
// (15 seconds).
constexpr int OPEN_TIMEOUT_MS = 15000;
//! Flag the curve takes for a change made from outside its editing (see CCurve2D::update).
constexpr int FLAG_EXTERNAL_CHANGE = 0x4000;

//! UTF-8 form of a wide path (wchar_t holds code points here), through the
//! system layer's UTF-16 conversion.
std::string toUtf8(const std::wstring& text)
{
    // Code points below 0x10000 become one UTF-16 unit and higher ones a surrogate pair. For
    // example, U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D and its low
    // ten bits, 0x200, give 0xDE00.
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t wc : text)
    {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x10000)
        {
            units += static_cast<char16_t>(c);
            continue;
        }
        units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    return tvk::sys::toUtf8String(units);
}

// Kept out of line: GCC 12's SLP vectoriser turns a pair of double-float-double
// round trips into plain copies, losing the rounding.
[[gnu::noinline]] double toSingle(double v) { return static_cast<float>(v); }

// Fetches the slice with ENTRY_CREATE and compares its current position or mode with value. It
// answers false, with no invalidation, when they match; otherwise it stores the value and
// invalidates the entry with the caller's flag.
template <class T>
bool setSliceValue(CDataStorage& storage, int entryId, int value, bool position, int flag)
{
    CObjectPtr<T> slice(storage.getEntry(entryId, ENTRY_CREATE));
    const int current = position ? slice->getPosition() : slice->getMode();
    if (current == value) return false;
    if (position)
        slice->setPosition(value);
    else
        slice->setMode(value);
    storage.invalidate(slice.getEntry(), flag);
    return true;
}

bool setOrthoValue(CDataStorage& storage, int entryId, int value, bool position)
{
    // Position changes invalidate with flag 0 and mode changes with flag 2. Any entry id other
    // than SliceXY or SliceXZ is handled as the YZ slice.
    const int flag = position ? 0 : 2;
    switch (entryId)
    {
        case Storage::SliceXY:
            return setSliceValue<COrthoSliceXY>(storage, entryId, value, position, flag);
        case Storage::SliceXZ:
            return setSliceValue<COrthoSliceXZ>(storage, entryId, value, position, flag);
        default:
            return setSliceValue<COrthoSliceYZ>(storage, entryId, value, position, flag);
    }
}
}  // namespace

// ---------------------------------------------------------------- examination

CExamination::CExamination()
{
    // Each connection is kept through connectSignal, so the destructor can remove it.
    connectSignal<GetDensityWindowSignal>(this, &CExamination::getDensityWindow);
    connectSignal<EstimateDensityWindowSignal>(this, &CExamination::estimateDensityWindow);
    connectSignal<SetDensityWindowSignal>(this, &CExamination::setDensityWindow);
    connectSignal<SetColoringSignal>(this, &CExamination::setColoring);
    connectSignal<GetColoringTypeSignal>(this, &CExamination::getColoringType);
    connectSignal<GetActiveDataSetSignal>(this, &CExamination::getActiveDataSet);
    connectSignal<SetActiveDataSetSignal>(this, &CExamination::setActiveDataSet);
    connectSignal<GetActiveCoordinatesIdSignal>(this, &CExamination::getActiveCoordinatesId);
    connectSignal<GetCoordinatesConvSignal>(this, &CExamination::getCoordinatesConv);
    connectSignal<GetPatientCoordinatesConvSignal>(this, &CExamination::getPatientCoordinatesConv);
    connectSignal<SetSliceXYPositionSignal>(this, &CExamination::setSliceXYPosition);
    connectSignal<SetSliceXZPositionSignal>(this, &CExamination::setSliceXZPosition);
    connectSignal<SetSliceYZPositionSignal>(this, &CExamination::setSliceYZPosition);
    connectSignal<SetSliceXYModeSignal>(this, &CExamination::setSliceXYMode);
    connectSignal<SetSliceXZModeSignal>(this, &CExamination::setSliceXZMode);
    connectSignal<SetSliceYZModeSignal>(this, &CExamination::setSliceYZMode);
    connectSignal<SetRegionsShownSignal>(this, &CExamination::setRegionsShown);
    connectSignal<SetRegionColorSignal>(this, &CExamination::setRegionColor);
    connectSignal<GetRegionColorSignal>(this, &CExamination::getRegionColor);
    // Registration and creation of the general entries run after every handler is connected.
    registerEntries();
}

CExamination::~CExamination()
{
    // Disconnects run last-connected first.
    for (auto it = m_disconnects.rbegin(); it != m_disconnects.rend(); ++it) (*it)();
}

void CExamination::registerEntries()
{
    // The factory is a shared singleton, but this storage's entries are requested for each
    // examination that is constructed.
    CStorableFactory& factory = *CStorableFactory::getInstance();
    registerGeneralEntries(factory);
    createGeneralEntries(*m_storage);
}

SDensityWindow CExamination::getDensityWindow()
{
    CObjectPtr<CDensityWindow> window(m_storage->getEntry(Storage::DensityWindow, ENTRY_READ));
    return window->getWindow();
}

SDensityWindow CExamination::estimateDensityWindow()
{
    // Samples only the middle axial plane (z0 = nz / 2) and skips every voxel equal to the corner
    // voxel, treating that value as background. For example, if the counted values are 100 and
    // 300, then n = 2 and the mean is 200. The mean of squares is 50000, so the variance is 10000
    // and sigma is 100, giving the window {200, 600}.
    const int id = getActiveDataSet();
    CObjectPtr<CDensityData> data(m_storage->getEntry(id, ENTRY_READ));
    const int nx = data->getXSize(), ny = data->getYSize(), nz = data->getZSize();
    // An empty volume has no voxel (0, 0, 0) to compare with.
    if (nx < 1 || ny < 1 || nz < 1) return SDensityWindow{0, 0};
    const short b = data->get(0, 0, 0);
    const int z0 = nz / 2;
    long long n = 0;
    double sum = 0.0, squares = 0.0;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
        {
            const short v = data->get(x, y, z0);
            if (v == b) continue;
            ++n;
            sum += v;
            squares += static_cast<double>(v) * v;
        }
    double mean = 0.0, variance = 0.0;
    // When every voxel of the plane equals the corner value, n stays 0 and the answer is {0, 0}.
    // Clamping the variance at zero keeps a slightly negative rounding result out of sqrt.
    if (n > 0)
    {
        mean = sum / n;
        variance = squares / n - mean * mean;
    }
    // Both casts truncate toward zero, so a mean of 199.7 gives a centre of 199.
    return SDensityWindow{static_cast<int>(mean),
                          static_cast<int>(6.0 * std::sqrt(std::max(variance, 0.0)))};
}

void CExamination::setDensityWindow(int centre, int width)
{
    CObjectPtr<CDensityWindow> window(m_storage->getEntry(Storage::DensityWindow, ENTRY_CREATE));
    const SDensityWindow& current = window->getWindow();
    // An unchanged window is not invalidated, so dependants are not redrawn for nothing.
    if (current.centre == centre && current.width == width) return;
    window->setWindow(SDensityWindow{centre, width});
    m_storage->invalidate(window.getEntry(), 0);
}

void CExamination::setColoring(CColoringFunc<unsigned char>* coloring)
{
    CObjectPtr<CDensityWindow> window(m_storage->getEntry(Storage::DensityWindow, ENTRY_CREATE));
    // Unlike the window setter, this invalidates the entry on every call, even when the same
    // colouring is passed again.
    window->setColoring(coloring);
    m_storage->invalidate(window.getEntry(), 0);
}

int CExamination::getColoringType()
{
    CObjectPtr<CDensityWindow> window(m_storage->getEntry(Storage::DensityWindow, ENTRY_CREATE));
    return window->getColoring()->getType();
}

int CExamination::getActiveDataSet()
{
    CObjectPtr<CActiveDataSet> active(m_storage->getEntry(Storage::ActiveDataSet, ENTRY_READ));
    return active->getId();
}

void CExamination::setActiveDataSet(int id)
{
    // Only the patient and auxiliary density entries can become active; any other id returns
    // before the entry is even fetched.
    if (id != Storage::PatientData && id != Storage::AuxData) return;
    CObjectPtr<CActiveDataSet> active(m_storage->getEntry(Storage::ActiveDataSet, ENTRY_CREATE));
    if (active->getId() == id) return;
    active->setId(id);
    m_storage->invalidate(active.getEntry(), 0);
}

// The coordinates entry follows its data set's id, so 101 maps to 102 and 201 maps to 202.
int CExamination::getActiveCoordinatesId() { return getActiveDataSet() + 1; }

CCoordinatesConv CExamination::getCoordinatesConv()
{
    CObjectPtr<CCoordinatesConv> conv(m_storage->getEntry(getActiveCoordinatesId(), ENTRY_READ));
    // Returned by value, so the caller gets its own converter and no entry stays held.
    return *conv;
}

CCoordinatesConv CExamination::getPatientCoordinatesConv()
{
    CObjectPtr<CCoordinatesConv> conv(m_storage->getEntry(Storage::PatientCoordinates, ENTRY_READ));
    return *conv;
}

void CExamination::setRegionsShown(bool shown)
{
    CObjectPtr<CRegionData> region(m_storage->getEntry(Storage::RegionData, ENTRY_CREATE));
    // Setting the flag it already has changes nothing and invalidates nothing.
    if (region->getColoringFlag() == shown) return;
    region->setColoringFlag(shown);
    m_storage->invalidate(region.getEntry(), 0);
}

void CExamination::setRegionColor(int region, const CColor4<unsigned char>& color)
{
    CObjectPtr<CRegionColoring> coloring(
        m_storage->getEntry(Storage::RegionColoring, ENTRY_CREATE));
    CRegionColorTable& table = coloring->getColorTable();
    // An index outside the table writes nothing, but the entry is still invalidated.
    if (region >= 0 && region < table.getSize()) table.at(region) = color;
    m_storage->invalidate(coloring.getEntry(), 0);
}

CColor4<unsigned char> CExamination::getRegionColor(int region)
{
    CObjectPtr<CRegionColoring> coloring(m_storage->getEntry(Storage::RegionColoring, ENTRY_READ));
    // The table answers its default colour for a negative index and its spare one past the end.
    return static_cast<const CRegionColorTable&>(coloring->getColorTable()).at(region);
}

void CExamination::setSlicePosition(int entryId, int index)
{
    // The position is passed on without any range check.
    setOrthoValue(*m_storage, entryId, index, true);
}

void CExamination::setSliceMode(int entryId, int mode)
{
    // Modes outside MODE_DEFAULT to MODE_RTG (0 to 2 for the slice signals) are dropped here.
    if (mode < COrthoSlice::MODE_DEFAULT || mode > COrthoSlice::MODE_RTG) return;
    setOrthoValue(*m_storage, entryId, mode, false);
}

void CExamination::setSliceXYPosition(int index) { setSlicePosition(Storage::SliceXY, index); }
void CExamination::setSliceXZPosition(int index) { setSlicePosition(Storage::SliceXZ, index); }
void CExamination::setSliceYZPosition(int index) { setSlicePosition(Storage::SliceYZ, index); }
void CExamination::setSliceXYMode(int mode) { setSliceMode(Storage::SliceXY, mode); }
void CExamination::setSliceXZMode(int mode) { setSliceMode(Storage::SliceXZ, mode); }
void CExamination::setSliceYZMode(int mode) { setSliceMode(Storage::SliceYZ, mode); }

bool CExamination::loadVolume(const std::string& path, const tProgressFunc& progress, int id)
{
    return loadVolumeFile(path, progress, id);
}

bool CExamination::loadVolume(const std::wstring& path, const tProgressFunc& progress, int id)
{
    // Wide paths are turned into UTF-8 before they reach the native file channel.
    return loadVolumeFile(toUtf8(path), progress, id);
}

bool CExamination::loadVolumeFile(const std::string& nativePath, const tProgressFunc& progress,
                                  int id)
{
    tvk::base::CSharedPtr<tvk::mod::CChannel> channel(
        new tvk::mod::CFileChannel(tvk::mod::CChannel::READABLE, nativePath));
    if (!channel->wait(OPEN_TIMEOUT_MS)) return false;

    // The file is read into a separate volume, so a failed or thrown read leaves entry id
    // untouched.
    tvk::base::CSharedPtr<tvk::img::CDensityVolume> volume(new tvk::img::CDensityVolume);
    try
    {
        tvk::base::CSharedPtr<tvk::mod::CBinarySerializer> serializer(
            new tvk::mod::CBinarySerializer(channel.get(), 0));
        serializer->setProgressFunc(progress);
        // Any library exception (including one raised when the progress functor stops the read) or
        // a failed allocation ends the load with false.
        serializer->readRoot(*volume);
    }
    catch (const tvk::base::CException&)
    {
        return false;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // The channel is closed only after a complete read.
    channel->disconnect();
    // The bounds the import and the workspace load keep too.
    if (!isWithinBounds(*volume))
    {
        tvk::base::logNote("Warning: Volume file holds sizes or voxel sizes out of range");
        return false;
    }

    {
        // The inner scope releases the data pointer before densityDataChanged, which fetches the
        // same entry again in the dental override.
        CObjectPtr<CDensityData> data(m_storage->getEntry(id, ENTRY_READ));
        data->makeRef(static_cast<const tvk::img::CDensityVolume&>(*volume));
        data->clearDicomInfo();
        data->mirrorMargin();
        data->setPatientData(true);
        m_storage->invalidate(data.getEntry(), 0);
    }
    densityDataChanged(id);
    return true;
}

bool CExamination::loadDicomSeries(const CSerieInfo& serie, const tProgressFunc& progress, int id)
{
    // Only a successful import notifies densityDataChanged.
    if (!CSeriesImport::importInto(serie, progress, id, *m_storage)) return false;
    densityDataChanged(id);
    return true;
}

bool CExamination::saveVolume(const std::string& path, const tProgressFunc& progress, int id,
                              std::string* reason)
{
    return saveVolumeFile(path, progress, id, reason);
}

bool CExamination::saveVolume(const std::wstring& path, const tProgressFunc& progress, int id,
                              std::string* reason)
{
    return saveVolumeFile(toUtf8(path), progress, id, reason);
}

bool CExamination::saveVolumeFile(const std::string& nativePath, const tProgressFunc& progress,
                                  int id, std::string* reason)
{
    CObjectPtr<CDensityData> data(m_storage->getEntry(id, ENTRY_READ));
    return writeVolumeFile(nativePath, *data, progress, reason);
}

bool writeVolumeFile(const std::string& path, const tvk::img::CDensityVolume& volume,
                     const CExamination::tProgressFunc& progress, std::string* reason)
{
    tvk::mod::CSafeFileWriter file(path);
    // Stores the text in reason when the caller asked for one and answers false, so every failure
    // path reports in the same way.
    const auto refuse = [&](const std::string& text)
    {
        if (reason) *reason = text;
        return false;
    };
    // A writer without a channel could not make its file, and nothing is written.
    if (!file.getChannel()) return refuse(file.getError());
    try
    {
        tvk::base::CSharedPtr<tvk::mod::CBinarySerializer> serializer(
            new tvk::mod::CBinarySerializer(file.getChannel(), 0));
        serializer->setProgressFunc(progress);
        serializer->writeRoot(volume);
    }
    catch (const tvk::base::CException&)
    {
        // A cancel stops the serializer too: only a failed write has a reason to tell.
        return refuse(file.getError());
    }
    catch (const std::bad_alloc&)
    {
        return refuse(file.getError());
    }
    // Only a successful commit puts the new file in place; until then an existing file stays as it
    // was.
    if (!file.commit()) return refuse(file.getError());
    return true;
}

bool CExamination::applyVolumeOfInterest(int minX, int maxX, int minY, int maxY, int minZ, int maxZ,
                                         int id)
{
    // The volume-of-interest entry lies two ids above its data set, so 101 maps to 103. Limits
    // equal to the stored ones succeed at once, with no crop. The comparison uses the limits as
    // given, before any swap.
    CObjectPtr<CVolumeOfInterest> voi(m_storage->getEntry(id + 2, ENTRY_READ));
    const int given[6] = {minX, maxX, minY, maxY, minZ, maxZ};
    if (std::equal(given, given + 6, voi->getLimits())) return true;

    int limits[6];
    std::copy(given, given + 6, limits);
    // Reversed limits are swapped per axis, so a minimum of 10 with a maximum of 4 becomes 4 to
    // 10.
    for (int axis = 0; axis < 3; ++axis)
        if (limits[2 * axis] > limits[2 * axis + 1])
            std::swap(limits[2 * axis], limits[2 * axis + 1]);

    CObjectPtr<CDensityData> data(m_storage->getEntry(id, ENTRY_READ));
    const int sizes[3] = {data->getXSize(), data->getYSize(), data->getZSize()};
    // A lower corner outside the volume would leave nothing to crop to: refuse it
    // before anything changes.
    for (int axis = 0; axis < 3; ++axis)
        if (limits[2 * axis] < 0 || limits[2 * axis] >= sizes[axis]) return false;

    voi->setLimits(limits[0], limits[1], limits[2], limits[3], limits[4], limits[5]);
    CDensityData::tVolume box;
    // Limits are inclusive, so the extent is max − min + 1; 4 to 10 copies 7 voxels.
    box.copyRegion(*data, limits[0], limits[2], limits[4], limits[1] - limits[0] + 1,
                   limits[3] - limits[2] + 1, limits[5] - limits[4] + 1);
    data->makeRef(static_cast<const CDensityData::tVolume&>(box));
    data->mirrorMargin();
    m_storage->invalidate(data.getEntry(), 0);
    // Both entries are released before densityDataChanged so that an override can fetch them
    // itself.
    data.release();
    voi.release();
    // The cropped volume is the one the planning starts from: what is laid over a new
    // volume goes over it, not where it lay over the whole one.
    densityDataChanged(id);
    return true;
}

// The base examination has nothing to update for a new volume.
void CExamination::densityDataChanged(int) {}

// ---------------------------------------------------------------- dental examination

CDentalExamination::CDentalExamination()
{
    // By this point the base constructor has already connected its signals and registered the
    // general entries.
    connectSignal<GetCurveDirectionSignal>(this, &CDentalExamination::getCurveDirection);
    connectSignal<GetCurvePointSignal>(this, &CDentalExamination::getCurvePoint);
    registerDentalEntries();
}

CDentalExamination::~CDentalExamination() = default;

void CDentalExamination::registerDentalEntries()
{
    CStorableFactory& factory = *CStorableFactory::getInstance();
    // Each dental entry is registered with the dependencies the entry table lists for it.
    factory.registerEntry(Storage::DentalCurve, &CObjectHolder<CDentalCurve>::create,
                          Storage::getTableDependencies(Storage::DentalCurve));
    registerCurvedSliceEntry(factory);
    factory.registerEntry(Storage::Curve2D, &CObjectHolder<CCurve2D>::create,
                          Storage::getTableDependencies(Storage::Curve2D));
    registerNormalSliceEntries(factory);
    registerImplantEntries(factory);
    // Both entries are requested once, right after registration.
    m_storage->getEntry(Storage::DentalCurve, ENTRY_READ);
    m_storage->getEntry(Storage::CurvedSlice, ENTRY_READ);
}

osg::Vec3f CDentalExamination::getCurvePoint()
{
    CObjectPtr<CDentalCurve> curve(m_storage->getEntry(Storage::DentalCurve, ENTRY_READ));
    osg::Vec3d p;
    // Answers the point at the curve's current position, narrowed to a float vector.
    curve->getPoint(curve->getPosition(), p);
    return osg::Vec3f(p);
}

osg::Vec3f CDentalExamination::getCurveDirection()
{
    CObjectPtr<CDentalCurve> curve(m_storage->getEntry(Storage::DentalCurve, ENTRY_READ));
    osg::Vec3d v;
    curve->getTangent(curve->getPosition(), v);
    return osg::Vec3f(v);
}

void CDentalExamination::densityDataChanged(int id)
{
    // Only the patient volume gets a new arch.
    if (id != Storage::PatientData) return;
    CObjectPtr<CDentalCurve> curve(m_storage->getEntry(Storage::DentalCurve, ENTRY_READ));
    double W, H;
    {
        CObjectPtr<CDensityData> data(m_storage->getEntry(Storage::PatientData, ENTRY_READ));
        // W and H are the volume's physical width and height, the voxel size times the voxel
        // count. The inner scope releases the data entry before the curve is rebuilt.
        W = data->getDX() * data->getXSize();
        H = data->getDY() * data->getYSize();
    }
    curve->reset();
    // The fractions are symmetric about x = 0.5, with the lowest y (0.14) in the middle, which
    // gives a U shape. With W = 100 and H = 80 the first three points are (5, 76), (23, 40) and
    // (41, 11.2). toSingle rounds each coordinate to float precision.
    static const double arch[6][2] = {{0.05, 0.95}, {0.23, 0.5}, {0.41, 0.14},
                                      {0.59, 0.14}, {0.77, 0.5}, {0.95, 0.95}};
    for (const auto& p : arch)
        curve->addPoint(osg::Vec3d(toSingle(p[0] * W), toSingle(p[1] * H), 0.0));
    curve->rebuild();
    // The curve records a data-set change and an outside change from such a record.
    CEntryChanges changes;
    changes.add(Storage::ActiveDataSet, FLAG_EXTERNAL_CHANGE);
    // The qualified call runs CCurve2D's own update, not an override.
    curve->CCurve2D::update(changes);
    m_storage->invalidate(curve.getEntry(), 0);
}

// ---------------------------------------------------------------- extended examination

CExtendedExamination::CExtendedExamination()
{
    // The saved ids are added in the order listed and only when they are missing.
    registerSavedEntries(*CStorableFactory::getInstance());
    CObjectPtr<CSavedEntries> saved(m_storage->getEntry(Storage::SavedEntries, ENTRY_READ));
    // The labels come after the patient data, whose invalidation would clear them. The
    // list outlives the examination: a later one over the same storage adds nothing, or
    // every workspace would hold each block once per examination made.
    CSavedEntries::tIds& ids = saved->getIds();
    for (int id : {Storage::DensityWindow, Storage::PatientData, Storage::DentalCurve,
                   Storage::AllImplants, Storage::Model1, Storage::RegionData})
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    // The tracker is made last, once the saved entries are in place.
    m_planningChanges = std::make_unique<CPlanningChanges>(*m_storage);
}

CExtendedExamination::~CExtendedExamination() = default;

}  // namespace data
