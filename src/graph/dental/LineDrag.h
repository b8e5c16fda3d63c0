#pragma once

#include "data/curve/DentalCurve.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

#include <osg/Vec3d>
#include <osgManipulator/Command>
#include <osgManipulator/Constraint>

#include <algorithm>
#include <cmath>

// What the draggable reference lines of the dental views share: a constraint
// that hands each step of the drag to the line, the stages of the drag, and what
// the lines write (the axial slice, the curve position).

namespace scene
{
//! Hands each step of a line's drag to its owner's constrainDrag.
template <class TOwner>
class CLineDragConstraint : public osgManipulator::Constraint
{
public:
    explicit CLineDragConstraint(TOwner& owner) : osgManipulator::Constraint(owner), m_owner(&owner)
    {
    }
    using osgManipulator::Constraint::constrain;
    bool constrain(osgManipulator::TranslateInLineCommand& command) const override
    {
        return m_owner->constrainDrag(command);
    }

private:
    TOwner* m_owner;
};

namespace linedrag
{
// Drags shorter than this (scene units from where they began) change nothing.
constexpr double DEAD_ZONE = 0.05;

//! The stages every line drag shares: dragging from its start to its end, where
//! finish() writes once more what the drag left (the views that wait for the end
//! of a drag update then), and a motion within the dead zone that holds the
//! line. True where the step moves the line and the caller writes the new place.
template <class FFinish>
bool moveStep(osgManipulator::TranslateInLineCommand& command, bool& dragging, FFinish&& finish)
{
    if (command.getStage() == osgManipulator::MotionCommand::START) dragging = true;
    if (command.getStage() == osgManipulator::MotionCommand::FINISH)
    {
        dragging = false;
        finish();
        return false;
    }
    if (command.getTranslation().length() < DEAD_ZONE)
    {
        command.setTranslation(osg::Vec3d());
        return false;
    }
    return true;
}

//! Nothing to drag over yet, or a broken motion: the line holds and nothing is
//! written; the drag ends with its last stage as usual.
inline bool hold(osgManipulator::TranslateInLineCommand& command, bool& dragging)
{
    dragging = command.getStage() != osgManipulator::MotionCommand::FINISH;
    command.setTranslation(osg::Vec3d());
    return false;
}

//! Keeps v within [0, limit]; returns how far the dragger is moved back for that.
inline double clampInto(double& v, double limit)
{
    double correction = 0.0;
    if (v < 0)
    {
        correction = -v;
        v = 0;
    }
    else if (v > limit)
    {
        correction = limit - v;
        v = limit;
    }
    return correction;
}

//! The end of a drag of an axial line: the axial slice is announced once more.
inline void finishAxialDrag()
{
    data::CObjectPtr<data::COrthoSliceXY> axial(
        data::storage().getEntry(data::Storage::SliceXY, data::ENTRY_CREATE));
    data::storage().invalidate(axial.getEntry(), 0);
}

//! Moves the axial slice to index, kept within [0, count - 1], and announces it.
inline void moveAxialSlice(int index, int count)
{
    data::CObjectPtr<data::COrthoSliceXY> axial(
        data::storage().getEntry(data::Storage::SliceXY, data::ENTRY_CREATE));
    axial->setPosition(std::clamp(index, 0, count - 1));
    data::storage().invalidate(axial.getEntry(), 0);
}

//! The end of a drag that moves the curve position: it is announced once more.
inline void finishCurvePositionDrag()
{
    data::CObjectPtr<data::CDentalCurve> curve(
        data::storage().getEntry(data::Storage::DentalCurve, data::ENTRY_CREATE));
    data::storage().invalidate(curve.getEntry(), data::FLAG_CURVE_POSITION_ONLY);
}

//! Moves the curve position to positionOf(curve) and announces it; a position that is
//! not finite changes nothing.
template <class FPosition>
void moveCurvePosition(FPosition&& positionOf)
{
    data::CObjectPtr<data::CDentalCurve> curve(
        data::storage().getEntry(data::Storage::DentalCurve, data::ENTRY_CREATE));
    const double position = positionOf(*curve);
    if (!std::isfinite(position)) return;
    curve->setPosition(position);
    data::storage().invalidate(curve.getEntry(), data::FLAG_CURVE_POSITION_ONLY);
}

}  // namespace linedrag
}  // namespace scene
