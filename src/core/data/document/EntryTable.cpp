/*
 * Defines which storage entries each entry depends on, the order in which general entries are
 * registered with the factory and created in the storage, and the holder type registered for each
 * id. getTableDependencies serves a table built on its first call. registerGeneralEntries walks
 * the registration order and registers each id with a creation function and that id's dependency
 * set. createGeneralEntries then requests every entry for reading in the creation order, which
 * differs only in where the undo manager stands.
 */
#include "data/document/EntryTable.h"

#include "data/volume/CoordinatesEntry.h"
#include "data/volume/DataStats.h"
#include "data/volume/DensityData.h"
#include "data/coloring/DensityWindowEntry.h"
#include "data/slices/OrthoSlice.h"
#include "data/models/PreviewModel.h"
#include "data/coloring/RegionColoring.h"
#include "data/volume/RegionData.h"
#include "data/document/SmallObjects.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "data/storage/UndoManager.h"
#include "data/volume/VolumeOfInterest.h"

#include <algorithm>
#include <map>

namespace data
{
namespace Storage
{
namespace
{
// Builds the map from an entry id to the ids it depends on. The three ortho slices share one set.
// Models, implant slots and the active data set depend on both patient and auxiliary data. Ids
// left out of this map have no dependencies.
std::map<int, std::set<int>> makeTable()
{
    const std::set<int> patient{PatientData};
    const std::set<int> both{PatientData, AuxData};
    const std::set<int> slice{DensityWindow, ActiveDataSet, RegionData, RegionColoring};
    std::map<int, std::set<int>> t{
        {ActiveDataSet, both},
        {SliceXY, slice},
        {SliceXZ, slice},
        {SliceYZ, slice},
        {PatientCoordinates, patient},
        {PatientVOI, patient},
        {PatientStats, patient},
        {PatientPreviewModel, patient},
        {AuxData, patient},
        {AuxCoordinates, {AuxData}},
        {AuxVOI, {AuxData}},
        {RegionData, patient},
        {UndoManager, patient},
        {Model1, both},
        {Model2, both},
        {Model3, both},
        {Model4, both},
        {CurvedSlice,
         {DensityWindow, PatientCoordinates, RegionData, RegionColoring, DentalCurve, AllImplants}},
        {DentalCurve, {ActiveDataSet}},
        {AllNormalSlices, {NormalSlice}},
        {NormalSlice, {DensityWindow, PatientCoordinates, RegionData, RegionColoring, DentalCurve}},
    };
    // Each implant slot Implant + i, for i from 0 to IMPLANT_SLOTS - 1, depends on both data sets,
    // and AllImplants depends on every slot; with IMPLANT_SLOTS of 3 it would get {Implant,
    // Implant + 1, Implant + 2}.
    std::set<int> slots;
    for (int i = 0; i < IMPLANT_SLOTS; ++i)
    {
        t[Implant + i] = both;
        slots.insert(Implant + i);
    }
    t[AllImplants] = slots;
    return t;
}
}  // namespace

const std::set<int>& getTableDependencies(int id)
{
    // Function-local statics are built once, on the first call. An id missing from the table gets
    // a reference to the empty set, so callers always receive a valid set.
    static const std::map<int, std::set<int>> table = makeTable();
    static const std::set<int> none;
    auto it = table.find(id);
    return it == table.end() ? none : it->second;
}

const std::vector<int>& getGeneralRegistrationOrder()
{
    static const std::vector<int> order{DensityWindow,
                                        ActiveDataSet,
                                        SliceXY,
                                        SliceXZ,
                                        SliceYZ,
                                        PatientData,
                                        PatientCoordinates,
                                        PatientVOI,
                                        PatientStats,
                                        PatientPreviewModel,
                                        AuxData,
                                        AuxCoordinates,
                                        AuxVOI,
                                        RegionData,
                                        RegionColoring,
                                        SceneManipulator,
                                        DrawingOptions,
                                        MeasurementOptions,
                                        SceneWidgetParameters,
                                        UndoManager,
                                        ImageLoaderInfo,
                                        AllDrawings,
                                        AppSettings};
    return order;
}

const std::vector<int>& getGeneralCreationOrder()
{
    // As registered, except that the undo manager comes after 600 and 557.
    static const std::vector<int> order = []
    {
        std::vector<int> o = getGeneralRegistrationOrder();
        // Erasing UndoManager and inserting it before AppSettings turns "UndoManager,
        // ImageLoaderInfo, AllDrawings, AppSettings" into "ImageLoaderInfo, AllDrawings,
        // UndoManager, AppSettings". Both find calls hit because both ids are in the registration
        // order.
        o.erase(std::find(o.begin(), o.end(), UndoManager));
        o.insert(std::find(o.begin(), o.end(), AppSettings), UndoManager);
        return o;
    }();
    return order;
}
}  // namespace Storage

namespace
{
template <class Holder>
void reg(CStorableFactory& factory, int id)
{
    // Registration always takes its dependencies from the table, so a holder's dependencies cannot
    // differ from what getTableDependencies reports.
    factory.registerEntry(id, &Holder::create, Storage::getTableDependencies(id));
}
}  // namespace

void registerGeneralEntries(CStorableFactory& factory)
{
    using namespace Storage;
    // DummyEntry is registered outside the general order, so createGeneralEntries never requests
    // it.
    reg<CDummyStorable>(factory, DummyEntry);
    for (int id : getGeneralRegistrationOrder())
    {
        switch (id)
        {
            case DensityWindow:
                reg<CObjectHolder<CDensityWindow>>(factory, id);
                break;
            case ActiveDataSet:
                reg<CObjectHolder<CActiveDataSet>>(factory, id);
                break;
            case PatientData:
            case AuxData:
                reg<CObjectHolder<CDensityData>>(factory, id);
                break;
            case PatientCoordinates:
            case AuxCoordinates:
                reg<CCoordinatesHolder>(factory, id);
                break;
            case PatientVOI:
            case AuxVOI:
                reg<CObjectHolder<CVolumeOfInterest>>(factory, id);
                break;
            case PatientStats:
                reg<CObjectHolder<CDataStats>>(factory, id);
                break;
            case PatientPreviewModel:
                reg<CObjectHolder<CPreviewModel>>(factory, id);
                break;
            // One call covers the ortho slices. SliceXZ and SliceYZ reach the default case in this
            // loop, so this call is their only registration step here.
            case SliceXY:
                registerOrthoSliceEntries(factory);
                break;
            case RegionColoring:
                registerRegionColoringEntry(factory);
                break;
            case RegionData:
                reg<CObjectHolder<CRegionData>>(factory, id);
                break;
            case SceneManipulator:
                reg<CObjectHolder<CSceneManipulatorDummy>>(factory, id);
                break;
            case DrawingOptions:
                reg<CObjectHolder<CDrawingOptions>>(factory, id);
                break;
            case MeasurementOptions:
                reg<CObjectHolder<CMeasurementOptions>>(factory, id);
                break;
            case SceneWidgetParameters:
                reg<CObjectHolder<CSceneWidgetParameters>>(factory, id);
                break;
            case UndoManager:
                reg<CObjectHolder<CUndoManager>>(factory, id);
                break;
            case ImageLoaderInfo:
                reg<CObjectHolder<CImageLoaderInfo>>(factory, id);
                break;
            case AllDrawings:
                reg<CObjectHolder<CAllDrawings>>(factory, id);
                break;
            case AppSettings:
                reg<CObjectHolder<CAppSettings>>(factory, id);
                break;
            default:
                // Ids such as SliceXZ and SliceYZ end up here and are left to the call that
                // registers their holders.
                break;  // registered by the owner of the held type
        }
    }
}

void createGeneralEntries(CDataStorage& storage)
{
    // Entries are requested one by one in creation order, so the undo manager is requested after
    // every data and drawing entry and just before the application settings. The returned entries
    // are not kept.
    for (int id : Storage::getGeneralCreationOrder()) storage.getEntry(id, ENTRY_READ);
}

}  // namespace data
