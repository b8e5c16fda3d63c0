/*
 * Shows the normal slice as a black textured quad with a magenta frame, standing across the dental
 * curve at the curve's position, and lets the user slide it along the curve. The quad lies in its
 * local y-z plane, and setPlacement turns local x onto the curve tangent and moves the quad to a
 * curve point. Storage updates of the normal slice resize and retexture the quad and, unless a
 * drag is running, re-place it from the curve position. During a drag, CTranslateAlongCurveDragger
 * turns each pointer motion into a signed step for slideBy, which moves the quad and writes the
 * new curve parameter back as a position-only change. The dragging flag that the dragger sets on
 * the slice keeps storage updates from re-placing the quad mid-drag.
 */
#include "graph/dental/Normal3DSlice.h"

#include "graph/dental/TexturedQuad.h"

#include "data/curve/DentalCurve.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/NormalSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

#include <osg/LineWidth>
#include <osg/PolygonOffset>
#include <osgManipulator/Command>

#include <cmath>

namespace scene
{
namespace
{
using data::storage;

// Scene units; translations shorter than this are zeroed by the constraint.
constexpr double DEAD_ZONE = 0.05;
// True only when all three components are finite; placements that fail this are rejected before
// they reach the matrix.
bool finite(const osg::Vec3d& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}
}  // namespace

bool CAlongCurveConstraint::constrain(osgManipulator::TranslateInLineCommand& command) const
{
    const double length = command.getTranslation().length();
    // A non-finite length is treated like a too-short one: the translation becomes zero and false
    // is returned.
    if (!std::isfinite(length) || length < DEAD_ZONE)
    {
        command.setTranslation(osg::Vec3d());
        return false;
    }
    return true;
}

CNormal3DSlice::CNormal3DSlice(double width, double height) : osg::COnOffNode(true)
{
    m_placement = new osg::MatrixTransform;
    m_geode = new osg::Geode;
    m_quad = new osg::Geometry;
    m_frame = new osg::Geometry;
    m_corners = new osg::Vec3Array;
    // This first layout runs from y = 0 to width; resize replaces it with one centred on y = 0.
    m_corners->push_back(osg::Vec3(0, 0, 0));
    m_corners->push_back(osg::Vec3(0, 0, height));
    m_corners->push_back(osg::Vec3(0, width, height));
    m_corners->push_back(osg::Vec3(0, width, 0));
    getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    const auto onOverride = osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE;

    m_quad->setVertexArray(m_corners.get());
    m_quad->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    auto* black = new osg::Vec4Array;
    black->push_back(osg::Vec4(0, 0, 0, 1));
    m_quad->setColorArray(black, osg::Array::BIND_OVERALL);
    m_quad->setTexCoordArray(0, unitTexCoords());
    // The offset pushes the quad back in depth so the frame, drawn on the same corners, stays
    // visible on top of it.
    m_quad->getOrCreateStateSet()->setAttributeAndModes(new osg::PolygonOffset(1, 1), onOverride);

    // The frame shares m_corners with the quad, so one change to the array moves both.
    m_frame->setVertexArray(m_corners.get());
    m_frame->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, 4));
    auto* magenta = new osg::Vec4Array;
    magenta->push_back(osg::Vec4(1, 0, 1, 1));
    m_frame->setColorArray(magenta, osg::Array::BIND_OVERALL);
    m_frame->getOrCreateStateSet()->setAttributeAndModes(new osg::LineWidth(2), onOverride);
    m_geode->addDrawable(m_quad.get());
    m_geode->addDrawable(m_frame.get());

    // The dragger sits between the placement and the geode, so its own matrix moves the drawn
    // quad.
    m_constraint = new CAlongCurveConstraint(*this);
    m_dragger = new CTranslateAlongCurveDragger(this);
    addChild(m_placement.get());
    m_placement->addChild(m_dragger.get());
    m_dragger->addChild(m_geode.get());
    m_dragger->addConstraint(m_constraint.get());

    // The connections are kept so the destructor can disconnect them.
    m_showConnection = ShowNormalSliceSignal::getInstance()->connect(this, &CNormal3DSlice::show);
    m_shownConnection =
        IsNormalSliceShownSignal::getInstance()->connect(this, &CNormal3DSlice::isShown);

    updatePlacement();
    // Creating the entry first means the connection and later ENTRY_READ calls find it.
    storage().getEntry(data::Storage::NormalSlice, data::ENTRY_CREATE);
    storage().connect(data::Storage::NormalSlice, this);
    installUpdateCallback(this);
    dirtyBound();
}

CNormal3DSlice::~CNormal3DSlice()
{
    ShowNormalSliceSignal::getInstance()->disconnect(m_showConnection);
    IsNormalSliceShownSignal::getInstance()->disconnect(m_shownConnection);
}

void CNormal3DSlice::resize(double w, double h)
{
    if (!std::isfinite(w) || !std::isfinite(h)) return;
    // Example: w = 40, h = 30 gives y from -20 to 20 and z from 0 to 30, centred across the curve
    // and standing up from the placement point.
    const float a = static_cast<float>(w / 2), b = static_cast<float>(h);
    (*m_corners)[0].set(0, -a, 0);
    (*m_corners)[1].set(0, -a, b);
    (*m_corners)[2].set(0, a, b);
    (*m_corners)[3].set(0, a, 0);
    m_corners->dirty();
    // Both drawables use the changed corners, so both drop cached display lists and bounds.
    for (osg::Geometry* g : {m_quad.get(), m_frame.get()})
    {
        g->dirtyDisplayList();
        g->dirtyBound();
    }
}

void CNormal3DSlice::setPlacement(const osg::Vec3f& position, const osg::Vec3f& direction)
{
    // A zero or non-finite direction has no defined rotation; such input leaves the previous
    // matrix in place.
    if (!finite(position) || !finite(direction) || !(direction.length2() > 0.0f)) return;
    // Local x is rotated onto direction, so the quad, lying at x = 0, stands perpendicular to it.
    m_placement->setMatrix(osg::Matrixd::rotate(osg::Vec3d(1, 0, 0), osg::Vec3d(direction)) *
                           osg::Matrixd::translate(position));
}

void CNormal3DSlice::updatePlacement()
{
    data::CObjectPtr<data::CDentalCurve> curve(
        storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
    // With fewer than two control points there is no tangent, and the quad keeps its current
    // placement.
    if (curve->getControlArray()->size() < 2) return;
    const double t = curve->getPosition();
    if (!std::isfinite(t)) return;
    osg::Vec3d P, D;
    curve->getPoint(t, P);
    curve->getTangent(t, D);
    setPlacement(osg::Vec3f(P), osg::Vec3f(D));
}

void CNormal3DSlice::applyNormalSlice(data::CNormalSlice& slice)
{
    const double w = slice.getDensityImage().getXSize();
    const double h = slice.getDensityImage().getYSize();
    // Image size in pixels times pixel size gives the quad's size in scene units.
    resize(w * slice.getPixelWidth(), h * slice.getPixelHeight());
    const float a = slice.getTextureScaleS(), b = slice.getTextureScaleT();
    showTexture(m_quad.get(), slice.getTexture(), {{a, 0}, {a, b}, {0, b}, {0, 0}});
}

void CNormal3DSlice::updateFromStorage()
{
    {
        // The block ends the slice access before updatePlacement opens the curve.
        data::CObjectPtr<data::CNormalSlice> slice(
            storage().getEntry(data::Storage::NormalSlice, data::ENTRY_READ));
        applyNormalSlice(*slice);
    }
    // While dragging, slideBy sets the placement itself; re-placing here would snap the quad back
    // to the stored position.
    if (!m_dragging) updatePlacement();
}

bool CNormal3DSlice::slideBy(double delta)
{
    if (!std::isfinite(delta)) return false;
    // The step runs straight along the unit tangent from the nearest curve point, then is pulled
    // back onto the curve. Example: delta = 2 puts K two units ahead of C0, and t1 is the
    // parameter nearest K, close to two units of arc on a gentle bend.
    const osg::Vec3d G = m_placement->getMatrix().getTrans();
    data::CObjectPtr<data::CDentalCurve> curve(
        storage().getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
    if (curve->getControlArray()->size() < 2) return false;
    osg::Vec3d C0, T0, C1, T1;
    const double t0 = curve->findNearestParameter(G, C0);
    curve->getTangent(t0, T0);
    if (!(T0.normalize() > 0.0)) return false;
    const osg::Vec3d K = C0 + T0 * delta;
    const double t1 = curve->findNearestParameter(K, C1);
    curve->getTangent(t1, T1);
    if (!std::isfinite(t1) || !(T1.normalize() > 0.0) || !finite(C1)) return false;
    // Only x and y follow the curve; the quad keeps its current height G.z.
    setPlacement(osg::Vec3f(C1.x(), C1.y(), G.z()), osg::Vec3f(T1));
    curve->setPosition(t1);
    storage().invalidate(curve.getEntry(), data::FLAG_CURVE_POSITION_ONLY);
    return true;
}

void CTranslateAlongCurveDragger::restart(const osgManipulator::PointerInfo& pi)
{
    osg::NodePath toRoot;
    // The path is recomputed on each restart because slideBy moves the placement above the
    // dragger.
    osgManipulator::computeNodePathToRoot(*this, toRoot);
    const osg::Matrix localToWorld = osg::computeLocalToWorld(toRoot);
    _projector->setLocalToWorld(localToWorld);
    // When the pointer does not project onto the line, no START is sent and the colour stays.
    if (_projector->project(pi, _startProjectedPoint))
    {
        osg::ref_ptr<osgManipulator::TranslateInLineCommand> cmd =
            new osgManipulator::TranslateInLineCommand(_projector->getLineStart(),
                                                       _projector->getLineEnd());
        cmd->setStage(osgManipulator::MotionCommand::START);
        cmd->setLocalToWorldAndWorldToLocal(_projector->getLocalToWorld(),
                                            _projector->getWorldToLocal());
        dispatch(*cmd);
        setMaterialColor(_pickColor, *this);
    }
}

bool CTranslateAlongCurveDragger::handle(const osgManipulator::PointerInfo& pi,
                                         const osgGA::GUIEventAdapter& ea,
                                         osgGA::GUIActionAdapter& aa)
{
    // Only events whose pick includes this dragger are handled.
    if (!pi.contains(this)) return false;
    switch (ea.getEventType())
    {
        case osgGA::GUIEventAdapter::PUSH:
            m_slice->setDragging(true);
            restart(pi);
            aa.requestRedraw();
            return true;
        case osgGA::GUIEventAdapter::RELEASE:
        {
            m_slice->setDragging(false);
            osg::Vec3d point;
            // FINISH is sent only when the release projects; the event is consumed either way.
            if (_projector->project(pi, point))
            {
                osg::ref_ptr<osgManipulator::TranslateInLineCommand> cmd =
                    new osgManipulator::TranslateInLineCommand(_projector->getLineStart(),
                                                               _projector->getLineEnd());
                cmd->setStage(osgManipulator::MotionCommand::FINISH);
                cmd->setLocalToWorldAndWorldToLocal(_projector->getLocalToWorld(),
                                                    _projector->getWorldToLocal());
                dispatch(*cmd);
                setMaterialColor(_color, *this);
                aa.requestRedraw();
            }
            return true;
        }
        case osgGA::GUIEventAdapter::DRAG:
        {
            m_slice->setDragging(true);
            osg::Vec3d q;
            // A motion that does not project is consumed without moving the quad.
            if (!_projector->project(pi, q)) return true;
            const osg::Vec3d delta = q - _startProjectedPoint;
            // The sign comes from local x, which setPlacement turns onto the tangent. Example:
            // delta (-3, 4, 0) gives step -5, backwards along the curve.
            const double step = delta.x() > 0 ? delta.length() : -delta.length();
            m_slice->slideBy(step);
            // Every movement is measured from the previous one: the dragger starts afresh.
            setMatrix(osg::Matrixd::identity());
            restart(pi);
            aa.requestRedraw();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace scene
