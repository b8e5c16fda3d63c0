#pragma once

// The numbered global signals: the program's command and query bus. A void signal is a
// command; any other is a query answered by the last unblocked connection, or by the
// value-initialised result type when nobody answers (0, false, a zero vector, a {0, 0}
// window, a default converter, a (0, 0, 0, 0) colour).
//
// Send: SetSliceXYPositionSignal::getInstance()->invoke(index);
// Listen: conn = SetSliceXYPositionSignal::getInstance()->connect(this, &C::setSliceXY);

#include "data/coloring/Color4.h"
#include "data/volume/CoordinatesConv.h"
#include "data/coloring/DensityWindow.h"
#include "data/implants/ImplantTypeDescriptor.h"
#include "module/GlobalSignal.h"

#include <osg/Vec3f>

#include <cstdint>

namespace data
{
template <typename T>
class CColoringFunc;
class CSnapshot;
}  // namespace data

namespace mshk
{
class MCTriS;
}

namespace sig_detail
{
using tvk::tNull;
template <int N, class R, class A1 = tNull, class A2 = tNull, class A3 = tNull, class A4 = tNull>
using G = tvk::mod::CGlobalSignal<N, R, A1, A2, A3, A4>;
}  // namespace sig_detail

// Slices and volume of interest
using SetSliceXYPositionSignal = sig_detail::G<102, void, int>;  //!< axial slice index (along Z)
using SetSliceXZPositionSignal = sig_detail::G<103, void, int>;  //!< coronal slice index (along Y)
using SetSliceYZPositionSignal = sig_detail::G<104, void, int>;  //!< sagittal slice index (along X)
using SetSliceXYModeSignal = sig_detail::G<105, void, int>;      //!< 0 "Default", 1 "MIP", 2 "RTG"
using SetSliceXZModeSignal = sig_detail::G<106, void, int>;
using SetSliceYZModeSignal = sig_detail::G<107, void, int>;
using SetVoiXMinSignal = sig_detail::G<108, void, int>;  //!< limits chosen during the import
using SetVoiXMaxSignal = sig_detail::G<109, void, int>;
using SetVoiYMinSignal = sig_detail::G<110, void, int>;
using SetVoiYMaxSignal = sig_detail::G<111, void, int>;
using SetVoiZMinSignal = sig_detail::G<112, void, int>;
using SetVoiZMaxSignal = sig_detail::G<113, void, int>;

// Data sets and coordinates
using SetActiveDataSetSignal = sig_detail::G<201, void, int>;  //!< density data entry id
using GetActiveDataSetSignal = sig_detail::G<202, int>;
using GetActiveCoordinatesIdSignal = sig_detail::G<203, int>;
using GetCoordinatesConvSignal = sig_detail::G<204, data::CCoordinatesConv>;  //!< active data set
using GetPatientCoordinatesConvSignal = sig_detail::G<205, data::CCoordinatesConv>;

// Density window and colouring
using SetDensityWindowSignal = sig_detail::G<301, void, int, int>;  //!< centre, width
using GetDensityWindowSignal = sig_detail::G<302, data::SDensityWindow>;
using EstimateDensityWindowSignal = sig_detail::G<303, data::SDensityWindow>;
using SetColoringSignal = sig_detail::G<304, void, data::CColoringFunc<unsigned char>*>;
using GetColoringTypeSignal = sig_detail::G<305, int>;

// Surface models (ids 801 to 804)
using SetModelMeshSignal =
    sig_detail::G<401, void, int, mshk::MCTriS*>;  //!< the model takes the mesh
using SetModelColorSignal = sig_detail::G<402, void, int, const data::CColor4<float>&>;
using ShowModelSignal = sig_detail::G<403, void, int, bool>;
using GetModelColorSignal = sig_detail::G<404, data::CColor4<float>, int>;
using IsModelShownSignal = sig_detail::G<405, bool, int>;

// World positions of the 3D view's draggable slices
using GetSceneNodePositionASignal = sig_detail::G<501, osg::Vec3f>;  //!< XY slice
using GetSceneNodePositionBSignal = sig_detail::G<502, osg::Vec3f>;  //!< XZ slice
using GetSceneNodePositionCSignal = sig_detail::G<503, osg::Vec3f>;  //!< YZ slice

// Slice visibility in the 3D view
using ShowSliceXYSignal = sig_detail::G<601, void, bool>;
using ShowSliceXZSignal = sig_detail::G<602, void, bool>;
using ShowSliceYZSignal = sig_detail::G<603, void, bool>;
using IsSliceXYShownSignal = sig_detail::G<604, bool>;
using IsSliceXZShownSignal = sig_detail::G<605, bool>;
using IsSliceYZShownSignal = sig_detail::G<606, bool>;
using ShowNormalSliceSignal = sig_detail::G<607, void, bool>;
using IsNormalSliceShownSignal = sig_detail::G<608, bool>;

// Drawings
using ClearDrawingsSignal = sig_detail::G<701, void>;

// Undo
using SaveSnapshotSignal =
    sig_detail::G<750, void, data::CSnapshot*>;    //!< the undo manager takes it
using UndoSignal = sig_detail::G<751, void, int>;  //!< snapshot type, 0 for any
using RedoSignal = sig_detail::G<752, void>;

// Regions
using SetRegionsShownSignal = sig_detail::G<802, void, bool>;
using SetRegionColorSignal = sig_detail::G<803, void, int, const data::CColor4<unsigned char>&>;
using GetRegionColorSignal = sig_detail::G<804, data::CColor4<unsigned char>, int>;

// Dental curve
using SetNormalSlicePositionSignal = sig_detail::G<1001, void, double>;  //!< 0 .. 1 along the curve
using ShowDentalCurveSignal = sig_detail::G<1002, void, bool>;
using SetCurvePositionSignal = sig_detail::G<1003, void, double>;  //!< offset of the curve
using CurvePositionReleasedSignal = sig_detail::G<1004, void, std::uint32_t>;
using IsDentalCurveShownSignal = sig_detail::G<1005, bool>;
using GetCurveParameterSignal = sig_detail::G<1006, double>;
using SetCurveParameterSignal = sig_detail::G<1007, void, double>;

// Curve visualizer, views and normal plane
using CurveVisualizerSignal = sig_detail::G<1101, void>;  //!< a curve edit finished
using UpdatePanoramicViewSignal = sig_detail::G<1105, void>;
using UpdateNormalViewSignal = sig_detail::G<1106, void>;
//! Position and direction of the moved normal plane.
using NormalPlaneMovedSignal = sig_detail::G<1112, void, osg::Vec3f&, osg::Vec3f&>;
using GetNormalPlanePositionSignal = sig_detail::G<1113, osg::Vec3f>;
using GetNormalPlaneDirectionSignal = sig_detail::G<1114, osg::Vec3f>;
using GetCurvePointSignal = sig_detail::G<1123, osg::Vec3f>;
using GetCurveDirectionSignal = sig_detail::G<1124, osg::Vec3f>;

// Implants; slots 0 to 19
using SetImplantVisibleSignal = sig_detail::G<1200, void, int, bool>;
using ShowImplantsSignal = sig_detail::G<1201, void, bool>;
using SetImplantMovableSignal = sig_detail::G<1202, void, int, bool>;
using SetImplantsMovableSignal = sig_detail::G<1203, void, bool>;
using IsImplantVisibleSignal = sig_detail::G<1204, bool, int>;
using IsImplantSlotUsedSignal = sig_detail::G<1205, bool, int>;
//! Position and direction of a new implant; answers its slot or -1.
using CreateImplantSignal = sig_detail::G<1206, int, const osg::Vec3f&, const osg::Vec3f&>;
using DeleteImplantSignal = sig_detail::G<1207, void, int>;
using DeleteAllImplantsSignal = sig_detail::G<1208, void>;
using SetCurrentImplantTypeSignal = sig_detail::G<1209, void, const data::CImplantTypeDescriptor&>;
using AreImplantsShownSignal = sig_detail::G<1210, bool>;
using SaveImplantsSnapshotSignal = sig_detail::G<1211, void>;
using ApplyImplantTypeSignal = sig_detail::G<1212, void, int>;
//! Copies a slot's type part into the argument; false for a slot outside 0 .. 19.
using GetImplantTypeSignal = sig_detail::G<1213, bool, int, data::CImplantTypeDescriptor&>;
using GetImplantCountSignal = sig_detail::G<1214, int>;
using GetFlaggedImplantCountSignal = sig_detail::G<1215, int>;
using ShowImplantLabelsSignal = sig_detail::G<1216, void, bool>;
