/*
 * Draws each implant slot as a draggable body with an optional number label. Each visualizer reads
 * its slot's storage entry, and dragger motion writes the new placement back into that entry. A
 * view holds one visualizer per slot, made by its own virtual factory. After its children's update
 * callbacks have run, each slice view, ortho or normal-plane, takes its current plane and shows
 * only the implants whose body box cuts or touches that plane. The normal-plane view also
 * announces the curve's plane when it changes or after another party moves the plane.
 */
#include "graph/implants/ImplantVisualizer.h"

#include "graph/scene/BoundingBoxVisitor.h"
#include "graph/scene/DraggableSlice.h"
#include "graph/implants/ImplantDraggerHolders.h"
#include "graph/implants/ImplantDraggers.h"
#include "graph/scene/ViewHost.h"

#include "data/volume/CoordinatesConv.h"
#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"

#include <osg/Depth>
#include <osg/NodeVisitor>
#include <osg/PolygonOffset>
#include <osgUtil/UpdateVisitor>

#include <cmath>
#include <string>

namespace osg
{
namespace
{
using data::storage;

//! Implants never enlarge the bound of their parents: view fitting ignores them.
struct SImplantBound : public osg::Node::ComputeBoundingSphereCallback
{
    osg::BoundingSphere computeBound(const osg::Node&) const override
    {
        // A negative radius makes the sphere invalid, and an invalid child sphere adds nothing to
        // a group's computed bound.
        return osg::BoundingSphere(osg::Vec3f(0, 0, 0), -1.0f);
    }
};

//! Updates the owning view's plane test before the visualizers below it.
template <class TView>
struct SViewUpdate : public osg::NodeCallback
{
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override
    {
        // Children are traversed first, so their update callbacks run before the view's own plane
        // test in the same traversal.
        traverse(node, nv);
        if (auto* view = dynamic_cast<TView*>(node)) view->update();
    }
};

template <class TSlice>
int slicePosition(int id)
{
    // The entry is read under a read lock that is held only while this pointer lives.
    data::CObjectPtr<TSlice> slice(storage().getEntry(id, data::ENTRY_READ));
    return slice->getPosition();
}

//! Entries hold their exact slice class.
int orthoSlicePosition(int id)
{
    // Any id other than the XY and XZ slices is read as the YZ slice.
    switch (id)
    {
        case data::Storage::SliceXY:
            return slicePosition<data::COrthoSliceXY>(id);
        case data::Storage::SliceXZ:
            return slicePosition<data::COrthoSliceXZ>(id);
        default:
            return slicePosition<data::COrthoSliceYZ>(id);
    }
}

osg::Vec3d realHalfSize()
{
    const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
    // Half the volume's real extent on each axis, in millimetres.
    return osg::Vec3d(conv.getRealSizeX(), conv.getRealSizeY(), conv.getRealSizeZ()) * 0.5;
}

//! How far off a plane a box may end and still touch it: an implant placed on a slice
//! lies on the slice's plane only up to the rounding of the pick and of the matrices.
constexpr double TOUCHING_MM = 1e-3;

//! The box [centre - half, centre + half] cuts the plane or touches it.
bool boxCutsPlane(const osg::Plane& plane, const osg::Vec3d& centre, const osg::Vec3d& half)
{
    const osg::Vec3d normal = plane.getNormal();
    const double length = normal.length();
    // A zero normal, or one with a NaN component, fails this test, and such a plane never counts
    // as cut.
    if (!(length > 0.0)) return false;
    // The reach is the box's half extent projected onto the normal and scaled by the normal's
    // length. An unnormalized plane gives an unnormalized distance, so the tolerance is scaled by
    // the same length.
    const double reach = std::abs(normal.x()) * half.x() + std::abs(normal.y()) * half.y() +
                         std::abs(normal.z()) * half.z();
    // Example: plane z = 5 (normal (0,0,1)), centre (0,0,3), half (1,1,2). The distance is -2 and
    // the reach is 2, so the box touches and this returns true. With a half z of 1.9 it returns
    // false.
    return std::abs(plane.distance(centre)) <= reach + TOUCHING_MM * length;
}

//! A slice view draws its implants a hair towards the eye: the face of a body that lies
//! on the slice's plane (its entry or apex end) then wins over the slice's image, and
//! what lies behind the plane stays behind it. Units only: a face seen edge-on must not
//! come forward by its slope.
void drawOverThePlane(osg::Node* view)
{
    // The offset sits on the view's state set, so every visualizer under the view inherits it.
    view->getOrCreateStateSet()->setAttributeAndModes(new osg::PolygonOffset(0.0f, -128.0f),
                                                      osg::StateAttribute::ON);
}
}  // namespace

CImplantVisualizer::CImplantVisualizer(scene::CViewHost* canvas, const osg::Matrixd& placement,
                                       int slot)
    : CDraggableGeometry(placement, slot, false), m_slot(slot)
{
    setCanvas(canvas);
    data::CObjectPtr<data::CImplant> implant(storage().getEntry(entryId(), data::ENTRY_READ));
    // The type is remembered so that updateFromStorage rebuilds the body only when the implant's
    // type actually changes.
    m_lastTypeId = implant->getType().typeId;
    m_motionConnection =
        getCallback()->getMotionSignal().connect(this, &CImplantVisualizer::onDraggerMotion);
    m_clearConnection =
        ClearDrawingsSignal::getInstance()->connect(this, &CImplantVisualizer::clearOverlay);
    m_body = new CIGComposite(*implant);
    // The overlay is a direct child of this node, outside the geometry switch, and clearOverlay
    // empties it.
    m_overlay = new COnOffNode(true);
    addChild(m_overlay.get());
    m_labelNode = new COnOffNode(true);
    m_labelNode->setOn(false);
    getGeometrySwitch()->addChild(m_labelNode.get());
    setLabelVisible(false);
    osg::StateSet* state = m_labelNode->getOrCreateStateSet();
    // Bin 40 with overridden details and no depth test puts the label late in the frame, drawn
    // over everything else.
    state->setRenderBinDetails(40, "RenderBin", osg::StateSet::OVERRIDE_RENDERBIN_DETAILS);
    state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    const float length = implant->getType().length;
    // The label sits halfway along the implant's z axis, in the implant's own frame.
    m_label = createImplantLabel(implant->getNumberText(), osg::Vec3f(0, 0, length / 2));
    if (m_label.valid())
    {
        m_labelNode->addChild(m_label.get());
        m_label->setPosition(osg::Vec3f(0, 0, length / 2));
    }
    setGeometry(m_body.get());
    // Registers this node for change notifications on its slot's entry.
    storage().connect(entryId(), this);
    installUpdateCallback(this);
    // Keeps implants out of view fitting.
    setComputeBoundingSphereCallback(new SImplantBound);
}

CImplantVisualizer::~CImplantVisualizer()
{
    getCallback()->getMotionSignal().disconnect(m_motionConnection);
    ClearDrawingsSignal::getInstance()->disconnect(m_clearConnection);
}

int CImplantVisualizer::entryId() const { return data::Storage::Implant + m_slot; }

void CImplantVisualizer::setShownInView(bool shown)
{
    // Redraws are requested only on a real change of the flag.
    if (shown == m_shownInView) return;
    m_shownInView = shown;
    if (m_canvas) scene::requestCanvasRedraw(m_canvas);
}

void CImplantVisualizer::accept(osg::NodeVisitor& nv)
{
    // A masked-out node is skipped for every visitor, updates included.
    if (!nv.validNodeMask(*this)) return;
    // Hidden implants are neither drawn nor picked, but keep following the storage.
    if (isShown() || nv.getVisitorType() == osg::NodeVisitor::UPDATE_VISITOR)
        CDraggableGeometry::accept(nv);
}

osg::BoundingBox CImplantVisualizer::getBodyBox(const osg::Matrixd& frame) const
{
    // The box is taken in the given frame. Identity yields the box in the implant's own frame.
    CBoundingBoxVisitor visitor;
    visitor.setMatrix(frame);
    m_body->accept(visitor);
    return visitor.getBoundingBox();
}

void CImplantVisualizer::setLabelVisible(bool on)
{
    // The text is refreshed only when showing a used slot's label. It is rebuilt only if the
    // number differs from the last one drawn.
    if (on && m_used && m_label.valid())
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(entryId(), data::ENTRY_READ));
        if (implant->getNumber() != m_lastLabelNumber)
        {
            m_lastLabelNumber = implant->getNumber();
            m_label->setText(std::to_string(m_lastLabelNumber));
            m_label->rebuild();
        }
    }
    m_labelNode->setOn(on);
}

void CImplantVisualizer::updateFromStorage()
{
    data::CObjectPtr<data::CImplant> implant(storage().getEntry(entryId(), data::ENTRY_READ));
    // An empty slot keeps its last geometry, but it ends up hidden with no draggers unless the
    // entry says visible.
    m_used = implant->hasData();
    // While a drag is running the node's matrix comes from the dragger, so the storage's copy is
    // not applied back. The flag is cleared below, so one update is skipped for each motion event.
    if (m_used && !m_dragging)
    {
        const data::CImplantTypeDescriptor& type = implant->getType();
        setMatrix(implant->getPlacement());
        if (m_label.valid()) m_label->setPosition(osg::Vec3f(0, 0, type.length / 2));
        setDraggersVisible(implant->isMovable(), -1);
        m_labelNode->setOn(implant->isLabelShown());
        if (implant->isLabelShown() && implant->getNumber() != m_lastLabelNumber && m_label.valid())
        {
            m_lastLabelNumber = implant->getNumber();
            m_label->setText(std::to_string(m_lastLabelNumber));
            m_label->rebuild();
        }
        if (type.typeId != m_lastTypeId)
        {
            // A new type needs new geometry and draggers fitted to it.
            m_body->rebuild(*implant);
            resetDraggers();
            m_lastTypeId = type.typeId;
        }
        m_body->setStatus(implant->getStatus());
        clearOverlay();
        updateBounds();
        // The holder's length follows only real changes, and only once a holder is set.
        if (type.length != m_lastLength && m_holder)
        {
            m_holder->setLength(type.length);
            m_lastLength = type.length;
        }
    }
    m_dragging = false;
    // The draggers follow the movable flag; setVisible would show them with the body.
    const bool movable = m_used && implant->isMovable();
    setVisible(implant->isVisible());
    setDraggersVisible(movable, -1);
    m_visible = implant->isVisible();
}

bool CImplantVisualizer::onDraggerMotion(const osg::Matrixd& m,
                                         const osgManipulator::MotionCommand& command, long)
{
    m_dragging = true;
    // Only the first START of a drag saves a snapshot of the implants. Further STARTs while one is
    // pending are swallowed without moving anything.
    if (command.getStage() == osgManipulator::MotionCommand::START && !m_startPending)
    {
        m_startPending = true;
        SaveImplantsSnapshotSignal::getInstance()->invoke();
        return true;
    }
    if (command.getStage() == osgManipulator::MotionCommand::START) return true;
    // Any other stage ends the pending start and writes the dragger's matrix into the entry.
    // Invalidation then notifies the entry's observers, this visualizer included.
    m_startPending = false;
    clearOverlay();
    data::CObjectPtr<data::CImplant> implant(storage().getEntry(entryId(), data::ENTRY_READ));
    implant->setPlacement(m);
    storage().invalidate(implant.getEntry(), 0);
    // Every motion is reported as handled.
    return true;
}

void CImplantVisualizer::clearOverlay()
{
    // removeChildren is only called when there is something to remove.
    if (m_overlay->getNumChildren() > 0) m_overlay->removeChildren(0, m_overlay->getNumChildren());
}

CImplantVisualizer* createOrthoImplantVisualizer(scene::CViewHost* canvas, const osg::Plane& plane,
                                                 int slot)
{
    data::CObjectPtr<data::CImplant> implant(
        storage().getEntry(data::Storage::Implant + slot, data::ENTRY_READ));
    // The identity placement is replaced by the entry's placement on the first update from
    // storage.
    auto* v = new CImplantVisualizer(canvas, osg::Matrixd::identity(), slot);
    v->setDraggerHolder(new COrthoPlaneDraggerHolder(v, plane));
    // Ortho-slice implants start hidden until their view's plane test shows them.
    v->setShownInView(false);
    return v;
}

CImplantVisualizer* create3DViewImplantVisualizer(scene::CViewHost* canvas, int slot)
{
    data::CObjectPtr<data::CImplant> implant(
        storage().getEntry(data::Storage::Implant + slot, data::ENTRY_READ));
    auto* v = new CImplantVisualizer(canvas, osg::Matrixd::identity(), slot);
    v->setDraggerHolder(new C3DViewDraggerHolder(v));
    v->setShownInView(true);
    return v;
}

CImplantVisualizer* createNormalPlaneImplantVisualizer(scene::CViewHost* canvas, int slot)
{
    data::CObjectPtr<data::CImplant> implant(
        storage().getEntry(data::Storage::Implant + slot, data::ENTRY_READ));
    auto* v = new CImplantVisualizer(canvas, osg::Matrixd::identity(), slot);
    // The holder works against the plane z = 0.
    v->setDraggerHolder(new CNormalPlaneDraggerHolder(v, osg::Plane(osg::Vec3d(0, 0, 1), 0.0)));
    v->setShownInView(true);
    return v;
}

CImplantVisualizer* findImplantVisualizer(osg::Node* root, int slot)
{
    struct SFind : osg::NodeVisitor
    {
        // Hidden implants pass only update traversals on.
        SFind() : osg::NodeVisitor(UPDATE_VISITOR, TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Node& node) override
        {
            // Once a match is found no further node is examined. A null root yields null.
            if (found) return;
            if (auto* v = dynamic_cast<CImplantVisualizer*>(&node))
                if (v->getSlot() == slot) found = v;
            traverse(node);
        }
        int slot = 0;
        CImplantVisualizer* found = nullptr;
    } find;
    find.slot = slot;
    if (root) root->accept(find);
    return find.found;
}

CImplantsView::CImplantsView(scene::CViewHost* canvas) : m_canvas(canvas) {}

void CImplantsView::createVisualizers()
{
    // Slots come through the virtual makeVisualizer, so this must be called on a fully built
    // object to get the subclass's factory.
    for (int slot = 0; slot < data::Storage::IMPLANT_SLOTS; ++slot)
        addVisualizer(makeVisualizer(slot));
}

CImplantVisualizer* CImplantsView::makeVisualizer(int slot)
{
    return create3DViewImplantVisualizer(m_canvas, slot);
}

void CImplantsView::addVisualizer(CImplantVisualizer* visualizer)
{
    // A null visualizer is ignored. The vector holds a reference to each visualizer besides the
    // child link.
    if (!visualizer) return;
    m_visualizers.emplace_back(visualizer);
    addChild(visualizer);
    visualizer->setCanvas(m_canvas);
}

void CImplantsView::filterByPlane()
{
    for (const auto& v : m_visualizers)
    {
        data::CObjectPtr<data::CImplant> implant(
            storage().getEntry(data::Storage::Implant + v->getSlot(), data::ENTRY_READ));
        // Empty slots keep whatever shown flag they had.
        if (implant->hasData()) v->setShownInView(cutsPlane(v.get()));
    }
}

CImplantsOrthoView::CImplantsOrthoView(scene::CViewHost* canvas, const osg::Plane& plane,
                                       int sliceId)
    : CImplantsView(canvas), m_sliceId(sliceId), m_plane(plane)
{
    // The update callback runs update() in every update traversal.
    drawOverThePlane(this);
    addUpdateCallback(new SViewUpdate<CImplantsOrthoView>);
}

CImplantVisualizer* CImplantsOrthoView::makeVisualizer(int slot)
{
    return createOrthoImplantVisualizer(m_canvas, m_plane, slot);
}

osg::Plane CImplantsOrthoView::getPlane() const
{
    // Throws for a missing volume or slice, and update() catches that.
    const int id = GetActiveDataSetSignal::getInstance()->invoke();
    data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
    const int position = orthoSlicePosition(m_sliceId);
    // Where the scene draws the slice, which is where a click on it places an implant.
    switch (m_sliceId)
    {
        case data::Storage::SliceXY:
            return osg::Plane(
                osg::Vec3d(0, 0, 1),
                osg::Vec3d(0, 0,
                           scene::slicePlaneOffset(position, volume->getZSize(), volume->getDZ())));
        case data::Storage::SliceXZ:
            return osg::Plane(
                osg::Vec3d(0, 1, 0),
                osg::Vec3d(
                    0, scene::slicePlaneOffset(position, volume->getYSize(), volume->getDY()), 0));
        default:
            return osg::Plane(
                osg::Vec3d(1, 0, 0),
                osg::Vec3d(scene::slicePlaneOffset(position, volume->getXSize(), volume->getDX()),
                           0, 0));
    }
}

bool CImplantsOrthoView::cutsPlane(CImplantVisualizer* visualizer)
{
    if (!visualizer) return false;
    const osg::BoundingBox box =
        visualizer->getBodyBox(visualizer->getGeometryTransform()->getMatrix());
    if (!box.valid()) return false;
    // The box is shifted by half the volume's size to the frame centred on the volume. Example: a
    // body from z 20 to 30 in a 100 mm volume gives centre z -25 and half 5, so the plane z = -22
    // at distance 3 is cut.
    const osg::Vec3d centre = osg::Vec3d(box.center()) - realHalfSize();
    // With m_scale at 1 this is the true half extent. Other values grow or shrink the box before
    // the test.
    const osg::Vec3d half = osg::Vec3d(box._max - box._min) * (m_scale / 2);
    return boxCutsPlane(m_plane, centre, half);
}

void CImplantsOrthoView::update()
{
    try
    {
        // The plane is taken anew each update traversal, so slice moves reach the filter without
        // any signal.
        m_plane = getPlane();
        filterByPlane();
    }
    catch (const std::exception&)
    {
        // No volume or slice yet: keep the previous plane and flags.
    }
}

CNormalPlaneImplantsView::CNormalPlaneImplantsView(scene::CViewHost* canvas, const osg::Plane&,
                                                   int sliceId)
    : CImplantsView(canvas), m_sliceId(sliceId)
{
    const osg::Vec3f position = GetNormalPlanePositionSignal::getInstance()->invoke();
    const osg::Vec3f direction = GetNormalPlaneDirectionSignal::getInstance()->invoke();
    // This initial plane is normally replaced in the first update by the curve's plane.
    m_plane = osg::Plane(osg::Vec3d(direction), osg::Vec3d(position));
    drawOverThePlane(this);
    m_planeConnection = NormalPlaneMovedSignal::getInstance()->connect(
        this, &CNormalPlaneImplantsView::onPlaneMoved);
    addUpdateCallback(new SViewUpdate<CNormalPlaneImplantsView>);
}

CNormalPlaneImplantsView::~CNormalPlaneImplantsView()
{
    NormalPlaneMovedSignal::getInstance()->disconnect(m_planeConnection);
}

void CNormalPlaneImplantsView::onPlaneMoved(osg::Vec3f& position, osg::Vec3f& direction)
{
    // The view's own announcement comes back through this signal and is ignored here.
    if (m_announcing) return;
    osg::Matrixd frame;
    // When makeNormalPlaneFrame returns true, nothing is reset.
    if (osgManipulator::makeNormalPlaneFrame(position, direction, frame)) return;
    // Clearing the flag makes the next update announce the curve's plane again. The redraw request
    // makes that update happen.
    m_announced = false;
    if (m_canvas) m_canvas->requestRedraw();
}

CImplantVisualizer* CNormalPlaneImplantsView::makeVisualizer(int slot)
{
    return createNormalPlaneImplantVisualizer(m_canvas, slot);
}

osg::Plane CNormalPlaneImplantsView::getPlane() const
{
    const osg::Vec3f point = GetCurvePointSignal::getInstance()->invoke();
    const osg::Vec3f direction = GetCurveDirectionSignal::getInstance()->invoke();
    return osg::Plane(osg::Vec3d(direction), osg::Vec3d(point));
}

void CNormalPlaneImplantsView::announcePlane()
{
    osg::Vec3f point = GetCurvePointSignal::getInstance()->invoke();
    osg::Vec3f direction = GetCurveDirectionSignal::getInstance()->invoke();
    // The guard spans the synchronous invoke, so onPlaneMoved sees this call as the view's own.
    m_announcing = true;
    NormalPlaneMovedSignal::getInstance()->invoke(point, direction);
    m_announcing = false;
    m_announced = true;
}

bool CNormalPlaneImplantsView::cutsPlane(CImplantVisualizer* visualizer)
{
    if (!visualizer) return false;
    // The entry is read first, so a changed type has rebuilt the body before it is measured.
    visualizer->updateFromStorage();
    const osg::BoundingBox box = visualizer->getBodyBox(osg::Matrixd::identity());
    if (!box.valid()) return false;
    data::CObjectPtr<data::CImplant> implant(
        storage().getEntry(data::Storage::Implant + visualizer->getSlot(), data::ENTRY_READ));
    osg::Quat rotation;
    rotation.makeRotate(osg::Vec3d(0, 0, 1), osg::Vec3d(implant->getDirection()));
    const osg::Matrixd m =
        osg::Matrixd::rotate(rotation) * osg::Matrixd::translate(implant->getEntryPoint());
    osg::Plane plane = m_plane;
    // The plane is moved by the inverse frame into the implant's own frame, where the box was
    // measured. No shift by the volume's half size is needed here.
    plane.transform(osg::Matrixd::inverse(m));
    const osg::Vec3d half = osg::Vec3d(box._max - box._min) * (m_scale / 2);
    return boxCutsPlane(plane, osg::Vec3d(box.center()), half);
}

void CNormalPlaneImplantsView::update()
{
    try
    {
        // Announced on a change, or after a reset, only: listeners of the plane repaint
        // their views, so announcing every frame would keep the view drawing.
        const osg::Plane plane = getPlane();
        // The plane is announced before m_plane is updated. Listeners then see the new plane, and
        // this view's own echo is ignored.
        if (plane != m_plane || !m_announced) announcePlane();
        m_plane = plane;
        filterByPlane();
    }
    catch (const std::exception&)
    {
    }
}

}  // namespace osg
