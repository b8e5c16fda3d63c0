/*
 * Handles mouse input for adding, removing, replacing and inspecting implants, according to the
 * current application mode. Add points are picked through a filter that accepts listed surface
 * models and desired nodes and blocks obstacle nodes. Existing implants are picked through a
 * filter that accepts draggable geometry and treats slice geodes as obstacles. A picked world
 * point is taken through the scene's inverse matrix and shifted by half the volume's real size
 * into volume coordinates. Creation, deletion, type changes and queries all go out through global
 * signals. CImplantGizmo draws the axis while adding by dragging, CImplantInfoText labels an
 * implant's entry point, and CNormalPlaneIOEH adapts picking and coordinates to the moving normal
 * slice.
 */
#include "graph/implants/ImplantOperations.h"

#include "graph/scene/AppMode.h"
#include "graph/scene/DraggableSlice.h"
#include "graph/implants/ImplantDraggers.h"
#include "graph/scene/ModelVisualizer.h"
#include "graph/scene/Scenes.h"

#include "data/volume/CoordinatesConv.h"
#include "data/volume/DensityData.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/implants/ImplantDB.h"
#include "data/document/SmallObjects.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"

#include <osg/Depth>
#include <osg/LineWidth>
#include <osgText/Font>
#include <osgViewer/View>

#include <iomanip>
#include <sstream>

namespace osgGA
{
namespace
{
using THit = osg::CIntersectionFilters::THit;
using data::storage;
using scene::appMode;

//! Accepts a hit on a surface model whose entry id is listed.
class CStorageIdDesired : public osg::CIntersectionDesired<THit>
{
public:
    // The filter holds a reference to the handler's id list, so ids added later through
    // addStorageId count without rebuilding it.
    explicit CStorageIdDesired(const std::vector<int>& ids) : m_ids(ids) {}
    bool accept(const THit& hit) const override
    {
        // A hit qualifies when any model visualizer on its node path has a listed entry id; an
        // empty list rejects every hit.
        for (int id : m_ids)
            for (const osg::Node* node : hit.nodePath)
                if (auto* model = dynamic_cast<const osg::CAnyModelVisualizer<data::CModel>*>(node))
                    if (model->getEntryId() == id) return true;
        return false;
    }

private:
    const std::vector<int>& m_ids;
};

//! Accepts hits on the listed drawables.
class CDrawableListDesired : public osg::CIntersectionDesired<THit>
{
public:
    // Like the id filter, this holds a reference, so drawables registered after construction are
    // seen.
    explicit CDrawableListDesired(const std::vector<osg::ref_ptr<const osg::Drawable>>& drawables)
        : m_drawables(drawables)
    {
    }
    bool accept(const THit& hit) const override
    {
        // Drawables are matched by pointer identity only.
        for (const auto& d : m_drawables)
            if (hit.drawable.get() == d.get()) return true;
        return false;
    }

private:
    const std::vector<osg::ref_ptr<const osg::Drawable>>& m_drawables;
};

void restorePreviousMode() { appMode()->restorePreviousMode(); }

osg::Vec4 toVec(const data::CColor4f& c) { return osg::Vec4(c.r, c.g, c.b, c.a); }
}  // namespace

CImplantGizmo::CImplantGizmo()
{
    // Two vertices drawn as one GL_LINES segment give the axis line.
    m_vertices = new osg::Vec3Array(2);
    m_geometry = new osg::Geometry;
    m_geometry->setVertexArray(m_vertices.get());
    m_geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
    auto* geode = new osg::Geode;
    geode->addDrawable(m_geometry.get());
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setAttributeAndModes(new osg::LineWidth(3.0f));
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    // The line is unlit, drawn 3 wide without depth testing, and placed in render bin 111 of the
    // transparent pass. This puts it after opaque geometry and over it.
    state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    state->setRenderBinDetails(111, "RenderBin");
    addChild(geode);
    // With culling off, the line is never dropped because of its bound, which starts out from two
    // zero vertices.
    setCullingActive(false);
}

void CImplantGizmo::setLine(const osg::Vec3& start, const osg::Vec3& end)
{
    (*m_vertices)[0] = start;
    (*m_vertices)[1] = end;
    changed();
}

void CImplantGizmo::setEnd(const osg::Vec3& end)
{
    (*m_vertices)[1] = end;
    changed();
}

void CImplantGizmo::changed()
{
    // The vertex data, the display list and the bound are all refreshed, so both drawing and the
    // culling bound follow the moved ends.
    m_vertices->dirty();
    m_geometry->setVertexArray(m_vertices.get());
    m_geometry->dirtyDisplayList();
    m_geometry->dirtyBound();
}

CImplantInfoText::CImplantInfoText(int slot, scene::CViewHost* canvas) : m_slot(slot)
{
    data::CMeasurementOptions::SStyle style;
    {
        // Each storage read has its own block, so every access ends before the next entry is read.
        data::CObjectPtr<data::CMeasurementOptions> options(
            storage().getEntry(data::Storage::MeasurementOptions, data::ENTRY_READ));
        style = options->getRulerStyle();
    }
    {
        data::CObjectPtr<data::CImplant> implant(
            storage().getEntry(data::Storage::Implant + slot, data::ENTRY_READ));
        // For an empty slot the node keeps no drawable and is never registered with storage or
        // given an update callback.
        if (!implant->hasData()) return;
    }
    m_text = new osgText::Text;
    // An empty font file keeps osgText's default font.
    if (!style.fontFile.empty()) m_text->setFont(osgText::readFontFile(style.fontFile));
    m_text->setAutoRotateToScreen(true);
    m_text->setCharacterSizeMode(osgText::Text::SCREEN_COORDS);
    m_text->setFontResolution(20, 20);
    // Sizes are in screen pixels; a size of zero or less falls back to 16.
    m_text->setCharacterSize(style.fontSize > 0 ? float(style.fontSize) : 16.0f);
    m_text->setColor(toVec(style.textColor));
    m_text->setBackdropType(osgText::Text::OUTLINE);
    m_text->setBackdropOffset(0.07f);
    m_text->setBackdropColor(toVec(style.backdropColor));
    m_text->setAlignment(osgText::Text::LEFT_CENTER);
    addDrawable(m_text.get());
    readImplant();
    osg::StateSet* state = getOrCreateStateSet();
    state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    state->setRenderBinDetails(111, "RenderBin");

    setCanvas(canvas);
    // This registers for the slot's storage entry; updateFromStorage re-reads only while the text
    // still exists.
    storage().connect(data::Storage::Implant + slot, this);
    installUpdateCallback(this);
}

CImplantInfoText::~CImplantInfoText() = default;

void CImplantInfoText::updateFromStorage()
{
    // Once the slot has emptied, m_text is null and later notifications change nothing.
    if (m_text.valid()) readImplant();
}

void CImplantInfoText::readImplant()
{
    osg::Vec3f entryPoint;
    data::CImplantTypeDescriptor type;
    {
        data::CObjectPtr<data::CImplant> implant(
            storage().getEntry(data::Storage::Implant + m_slot, data::ENTRY_READ));
        if (!implant->hasData())
        {
            // Gone for good: whatever comes into the slot later was not asked about.
            removeDrawable(m_text.get());
            m_text = nullptr;
            return;
        }
        entryPoint = implant->getEntryPoint();
        type = implant->getType();
    }
    m_text->setPosition(entryPoint);

    std::ostringstream s;
    // Example: radius 2.1 and length 10 give "D: 4.2" and "L: 10.0" on separate lines.
    s << std::fixed << std::setprecision(1) << "D: " << 2.0f * type.radius << "\n"
      << "L: " << type.length << "\n";
    data::CImplantTypeDescriptor asked;
    // Vendor and system lines appear only when the query answers for the slot and the catalogue
    // has that type with a family. Empty names are left out.
    if (GetImplantTypeSignal::getInstance()->invoke(m_slot, asked))
    {
        data::CObjectPtr<data::CImplantDB> db(
            storage().getEntry(data::Storage::ImplantDB, data::ENTRY_READ));
        const data::SImplantEntry* entry = db->findType(asked.typeId);
        if (entry && entry->family)
        {
            if (!entry->family->producer.empty())
                s << "Vendor: " << entry->family->producer << "\n";
            if (!entry->family->system.empty()) s << "System: " << entry->family->system << "\n";
        }
    }
    m_text->setText(s.str());
}

CImplantOperationsEventHandler::CImplantOperationsEventHandler(scene::CSceneBase* scene,
                                                               bool addAllowed, bool removeAllowed,
                                                               bool addByDragging)
    : m_addAllowed(addAllowed),
      m_removeAllowed(removeAllowed),
      m_addByDragging(addByDragging),
      m_scene(scene)
{
    m_modeConnection =
        appMode()->modeChangedSignal.connect(this, &CImplantOperationsEventHandler::onModeChanged);
    // The axis starts hidden, and it joins the scene only when there is a scene.
    m_axis = new CImplantGizmo;
    m_axis->show(false);
    if (m_scene) m_scene->addNode(m_axis.get(), true);
    // The qualified call builds this class's own filters. CNormalPlaneIOEH builds its own in its
    // constructor, so a derived handler ends up with both sets.
    CImplantOperationsEventHandler::initFilters();
}

CImplantOperationsEventHandler::~CImplantOperationsEventHandler()
{
    appMode()->modeChangedSignal.disconnect(m_modeConnection);
}

void CImplantOperationsEventHandler::initFilters()
{
    auto obstacles = std::make_unique<osg::CNodeListIntersectionObstacle<THit>>();
    auto nodes = std::make_unique<osg::CNodeListIntersectionDesired<THit>>();
    // Raw pointers are kept before ownership moves into the filter, so nodes can be added to these
    // lists later.
    m_addObstacles = obstacles.get();
    m_addNodes = nodes.get();
    m_addFilter.addObstacle(std::move(obstacles));
    // An add point counts when it lies on a listed surface model or on a desired node.
    m_addFilter.addDesired(std::make_unique<CStorageIdDesired>(m_storageIds));
    m_addFilter.addDesired(std::move(nodes));
    m_implantFilter.addObstacle(
        std::make_unique<osg::CNodeTypeIntersectionObstacle<THit, scene::CSliceGeode>>());
    m_implantFilter.addDesired(
        std::make_unique<osg::CNodeTypeIntersectionDesired<THit, osg::CDraggableGeometry>>());
}

void CImplantOperationsEventHandler::addStorageId(int id) { m_storageIds.push_back(id); }
void CImplantOperationsEventHandler::addDesiredNode(osg::Node* node) { m_addNodes->addNode(node); }
void CImplantOperationsEventHandler::addObstacleNode(osg::Node* node)
{
    m_addObstacles->addNode(node);
}

void CImplantOperationsEventHandler::onModeChanged(int mode)
{
    // Leaving add mode in the middle of a drag hides the axis, so the release creates nothing.
    if (mode != scene::CAppMode::MODE_IMPLANT_ADD) m_axis->show(false);
}

bool CImplantOperationsEventHandler::pick(const osg::CIntersectionFilters& filters,
                                          const GUIEventAdapter& ea, GUIActionAdapter& aa,
                                          THit& hit)
{
    // Only an osgViewer::View can compute intersections; any other action adapter picks nothing.
    auto* view = dynamic_cast<osgViewer::View*>(&aa);
    if (!view) return false;
    osgUtil::LineSegmentIntersector::Intersections hits;
    if (!view->computeIntersections(ea, hits, 0xffffffffu)) return false;
    std::vector<THit> kept;
    if (!filters.filter(hits, kept, true)) return false;
    // The first hit the filters keep is the one returned.
    hit = kept.front();
    return true;
}

bool CImplantOperationsEventHandler::pickAddPoint(const GUIEventAdapter& ea, GUIActionAdapter& aa,
                                                  THit& hit)
{
    return pick(m_addFilter, ea, aa, hit);
}

bool CImplantOperationsEventHandler::pickImplant(const GUIEventAdapter& ea, GUIActionAdapter& aa,
                                                 THit& hit)
{
    return pick(m_implantFilter, ea, aa, hit);
}

void CImplantOperationsEventHandler::toVolumeCoordinates(osg::Vec3f& point, osg::Vec3f& vector)
{
    const data::CCoordinatesConv conv = GetCoordinatesConvSignal::getInstance()->invoke();
    // Example: a volume 100 × 100 × 80 mm in real size maps scene point (0, 0, 0) to (50, 50, 40).
    // The vector receives the same shift.
    const osg::Vec3f half(conv.getRealSizeX() / 2, conv.getRealSizeY() / 2,
                          conv.getRealSizeZ() / 2);
    point += half;
    vector += half;
}

osg::Vec3f CImplantOperationsEventHandler::volumePoint(const THit& hit)
{
    // The vector exists only to satisfy toVolumeCoordinates and is discarded.
    osg::Vec3f p = hit.getWorldIntersectPoint() * m_scene->getInverseSceneMatrix();
    osg::Vec3f v;
    toVolumeCoordinates(p, v);
    return p;
}

void CImplantOperationsEventHandler::createImplant(const osg::Vec3f& position,
                                                   const osg::Vec3f& direction)
{
    bool full = true;
    // The loop stops at the first free slot. If all slots are used, or there are none, full stays
    // true, and the callback, when one is set, reports it.
    for (int slot = 0; slot < data::Storage::IMPLANT_SLOTS && full; ++slot)
        full = IsImplantSlotUsedSignal::getInstance()->invoke(slot);
    if (full)
    {
        if (m_slotsFull) m_slotsFull();
        return;
    }
    CreateImplantSignal::getInstance()->invoke(position, direction);
}

bool CImplantOperationsEventHandler::handle(const GUIEventAdapter& ea, GUIActionAdapter& aa)
{
    const int mode = appMode()->current;
    // Removing needs removeAllowed, while replace and info always reach onImplant. Returning false
    // leaves the event to other handlers.
    if (mode == scene::CAppMode::MODE_IMPLANT_ADD && m_addAllowed)
        return m_addByDragging ? addByDragging(ea, aa) : addByClick(ea, aa);
    if ((mode == scene::CAppMode::MODE_IMPLANT_REMOVE && m_removeAllowed) ||
        mode == scene::CAppMode::MODE_IMPLANT_REPLACE || mode == scene::CAppMode::MODE_IMPLANT_INFO)
        return onImplant(ea, aa, mode);
    return false;
}

bool CImplantOperationsEventHandler::addByDragging(const GUIEventAdapter& ea, GUIActionAdapter& aa)
{
    THit hit;
    switch (ea.getEventType())
    {
        case GUIEventAdapter::PUSH:
        {
            // A press refused for want of a plane is not a press: its release leaves
            // the mode on, so that the next press adds once the plane is there.
            m_pressRefused = !ready();
            // A press that picks nothing hides no state. Its release finds the axis hidden,
            // creates nothing and still ends the add mode.
            if (m_pressRefused || !pickAddPoint(ea, aa, hit)) return false;
            const osg::Vec3f p = volumePoint(hit);
            // The end starts one unit up, so the line has length before the first drag.
            m_axis->setLine(p, p + osg::Vec3f(0, 0, 1));
            m_axis->show(true);
            aa.requestRedraw();
            return true;
        }
        case GUIEventAdapter::DRAG:
            // Drags off every pickable surface keep the last end. All drags in add mode are
            // consumed, even those without a press.
            if (m_axis->isShown() && pickAddPoint(ea, aa, hit))
            {
                m_axis->setEnd(volumePoint(hit));
                aa.requestRedraw();
            }
            return true;
        case GUIEventAdapter::RELEASE:
        {
            if (m_pressRefused)
            {
                m_pressRefused = false;
                return false;
            }
            if (m_axis->isShown())
            {
                const osg::Vec3f start = m_axis->getStart();
                osg::Vec3f direction = m_axis->getEnd() - start;
                // A release where the press was has no direction: stand the implant upright.
                if (!(direction.length2() > 1e-12f)) direction = osg::Vec3f(0, 0, 1);
                direction.normalize();
                createImplant(start, direction);
            }
            m_axis->show(false);
            // Every accepted release restores the previous mode, whether or not an implant was
            // created.
            restorePreviousMode();
            aa.requestRedraw();
            return true;
        }
        default:
            return false;
    }
}

bool CImplantOperationsEventHandler::addByClick(const GUIEventAdapter& ea, GUIActionAdapter& aa)
{
    if (ea.getEventType() != GUIEventAdapter::PUSH) return false;
    THit hit;
    if (!ready() || !pickAddPoint(ea, aa, hit)) return false;
    // Adding by click always uses direction +x. A missed pick returns before the mode is restored,
    // so the next click tries again.
    createImplant(volumePoint(hit), osg::Vec3f(1, 0, 0));
    restorePreviousMode();
    return true;
}

bool CImplantOperationsEventHandler::onImplant(const GUIEventAdapter& ea, GUIActionAdapter& aa,
                                               int mode)
{
    if (ea.getEventType() != GUIEventAdapter::PUSH || !ready()) return false;
    // The mode is restored before picking, so a ready press that hits no implant still ends the
    // mode.
    restorePreviousMode();
    THit hit;
    if (!pickImplant(ea, aa, hit)) return false;
    osg::CImplantVisualizer* visualizer = nullptr;
    // The first implant visualizer on the hit's node path decides the slot.
    for (osg::Node* node : hit.nodePath)
        if ((visualizer = dynamic_cast<osg::CImplantVisualizer*>(node))) break;
    if (!visualizer) return false;
    const int slot = visualizer->getSlot();
    if (mode == scene::CAppMode::MODE_IMPLANT_INFO)
    {
        // One information text at a time: the new one replaces the previous one.
        osg::COnOffNode* drawings = m_scene->getDrawingsGroup();
        if (m_lastInfoHolder.valid()) drawings->removeChild(m_lastInfoHolder.get());
        m_lastInfo = new CImplantInfoText(slot, m_scene->getCanvasWindow());
        // Node mask 1 sets only the lowest bit.
        m_lastInfo->setNodeMask(1);
        // The drawings group sits in volume coordinates, as the text's position does.
        m_lastInfoHolder = new osg::MatrixTransform;
        m_lastInfoHolder->addChild(m_lastInfo.get());
        drawings->addChild(m_lastInfoHolder.get());
    }
    else
    {
        // The overlay is cleared before the slot is deleted or its type is changed.
        visualizer->clearOverlay();
        if (mode == scene::CAppMode::MODE_IMPLANT_REMOVE)
            DeleteImplantSignal::getInstance()->invoke(slot);
        else
            ApplyImplantTypeSignal::getInstance()->invoke(slot);
    }
    aa.requestRedraw();
    return true;
}

CNormalPlaneIOEH::CNormalPlaneIOEH(scene::CSceneBase* scene)
    : CImplantOperationsEventHandler(scene, true, true, true)
{
    // The handler follows later moves of the normal plane. Its first plane comes from the curve
    // point and direction queries.
    m_planeConnection =
        NormalPlaneMovedSignal::getInstance()->connect(this, &CNormalPlaneIOEH::updatePlaneMatrix);
    osg::Vec3f position = GetCurvePointSignal::getInstance()->invoke();
    osg::Vec3f direction = GetCurveDirectionSignal::getInstance()->invoke();
    updatePlaneMatrix(position, direction);
    // This class picks only through these filters, because its pickAddPoint and pickImplant are
    // overridden.
    CNormalPlaneIOEH::initFilters();
}

CNormalPlaneIOEH::~CNormalPlaneIOEH()
{
    NormalPlaneMovedSignal::getInstance()->disconnect(m_planeConnection);
}

void CNormalPlaneIOEH::initFilters()
{
    auto nodes = std::make_unique<osg::CNodeListIntersectionDesired<THit>>();
    m_ownNodes = nodes.get();
    m_ownAddFilter.addDesired(std::move(nodes));
    m_ownAddFilter.addDesired(std::make_unique<CDrawableListDesired>(m_planeImages));
    m_ownImplantFilter.addObstacle(
        std::make_unique<osg::CNodeTypeIntersectionObstacle<THit, scene::CSliceGeode>>());
    m_ownImplantFilter.addDesired(
        std::make_unique<osg::CNodeTypeIntersectionDesired<THit, osg::CDraggableGeometry>>());
}

void CNormalPlaneIOEH::addDesiredNode(osg::Node* node)
{
    // Of a normal scene only the image lies on the plane: the lines drawn over it pick
    // on shapes a millimetre behind it.
    if (auto* scene = dynamic_cast<scene::CSceneBase*>(node))
        if (const osg::Drawable* image = scene->getPlaneImage())
        {
            // The plane image is matched by drawable and goes to the drawable filter; any other
            // node goes to the node list.
            m_planeImages.emplace_back(image);
            return;
        }
    m_ownNodes->addNode(node);
}

void CNormalPlaneIOEH::updatePlaneMatrix(osg::Vec3f& position, osg::Vec3f& direction)
{
    osg::Matrixd frame;
    // A zero (or vertical) direction gives no plane: presses wait for a valid one.
    m_planeValid = osgManipulator::makeNormalPlaneFrame(position, direction, frame);
    if (!m_planeValid) return;
    // The height stays 0 when the active data set cannot be read, so the plane is then not raised.
    double height = 0.0;
    try
    {
        const int id = GetActiveDataSetSignal::getInstance()->invoke();
        data::CObjectPtr<data::CDensityData> volume(storage().getEntry(id, data::ENTRY_READ));
        height = volume->getZSize() * volume->getDZ();
    }
    catch (const std::exception&)
    {
    }
    // The frame is applied first, then a lift by half the volume height. Example: 200 slices of
    // 0.5 mm raise it by 50. When the plane is invalid, the previous matrix stays in use.
    m_planeMatrix = frame * osg::Matrixd::translate(0, 0, height / 2);
}

bool CNormalPlaneIOEH::pickAddPoint(const GUIEventAdapter& ea, GUIActionAdapter& aa, THit& hit)
{
    return pick(m_ownAddFilter, ea, aa, hit);
}

bool CNormalPlaneIOEH::pickImplant(const GUIEventAdapter& ea, GUIActionAdapter& aa, THit& hit)
{
    return pick(m_ownImplantFilter, ea, aa, hit);
}

osg::Vec3f CNormalPlaneIOEH::volumePoint(const THit& hit)
{
    // The inverse scene matrix is recomputed from the scene matrix on every pick.
    osg::Vec3f p = hit.getWorldIntersectPoint() * osg::Matrixd::inverse(m_scene->getSceneMatrix());
    osg::Vec3f v;
    toVolumeCoordinates(p, v);
    return p;
}

void CNormalPlaneIOEH::toVolumeCoordinates(osg::Vec3f& point, osg::Vec3f& vector)
{
    // Points picked in the plane's own coordinates are carried through the plane frame into volume
    // coordinates.
    point = point * m_planeMatrix;
    vector = vector * m_planeMatrix;
}

}  // namespace osgGA
