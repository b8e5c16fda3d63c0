#pragma once

#include "base/Exception.h"

//! The fixed entry ids of the data storage, shared by the whole program.
namespace data::Storage
{
enum : int
{
    DummyEntry = 1,
    DensityWindow = 10,
    ActiveDataSet = 11,
    SliceXY = 21,
    SliceXZ = 22,
    SliceYZ = 23,
    PatientData = 101,
    PatientCoordinates = 102,
    PatientVOI = 103,
    PatientStats = 104,
    PatientPreviewModel = 105,
    AuxData = 201,
    AuxCoordinates = 202,
    AuxVOI = 203,
    RegionData = 501,
    RegionColoring = 502,
    SceneManipulator = 550,
    DrawingOptions = 555,
    MeasurementOptions = 556,
    AllDrawings = 557,
    UndoManager = 558,
    SceneWidgetParameters = 559,
    ImageLoaderInfo = 600,
    Model1 = 801,
    Model2 = 802,
    Model3 = 803,
    Model4 = 804,
    AppSettings = 900,
    CurvedSlice = 1001,
    DentalCurve = 1002,
    AllNormalSlices = 1005,
    NormalSlice = 1006,
    AllImplants = 1200,
    //! First of the twenty implant slots 1201 to 1220.
    Implant = 1201,
    ImplantDB = 1245,
    Curve2D = 1313,
    SavedEntries = 2000,
};

//! Number of implant slots following Implant.
constexpr int IMPLANT_SLOTS = 20;

//! Lowest and highest id that getEntry accepts.
constexpr int MIN_ID = 1;
constexpr int MAX_ID = 2047;

TVK_FIXED_EXCEPTION(CUnknowEntry, "Failed to recognize a storage entry");
TVK_FIXED_EXCEPTION(CNullEntry, "Dereferencing a NULL pointer");
TVK_FIXED_EXCEPTION(CTypecastFailed, "Wrong data type");

}  // namespace data::Storage
