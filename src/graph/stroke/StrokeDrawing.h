#pragma once

#include "graph/scene/IntersectionFilters.h"
#include "graph/scene/SceneEventHandlers.h"
#include "module/Signal.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/LineWidth>
#include <osg/Point>

#include <vector>

namespace scene
{
class CSceneBase;
}

namespace osg
{
//! One stroke: a strip of vertices drawn over the slices (no depth test, a late bin).
class CLineGeode : public osg::Geode
{
public:
    CLineGeode();

    //! Adds a vertex at the end of the strip.
    void appendPoint(const osg::Vec3f& point);

    //! Replaces vertex i in place.
    void setPoint(unsigned i, const osg::Vec3f& point);

    void setColor(const osg::Vec4f& color);
    //! Line width and point size.
    void setWidth(float width);
    //! GL_LINE_STRIP or GL_POINTS.
    void setPrimitiveMode(GLenum mode) { m_primitive->setMode(mode); }

    const osg::Vec3Array* getVertices() const { return m_vertices.get(); }
    const osg::Vec4f& getColor() const { return m_colors->front(); }
    float getWidth() const { return m_lineWidth->getWidth(); }
    GLenum getPrimitiveMode() const { return m_primitive->getMode(); }
    osg::DrawArrays* getPrimitive() const { return m_primitive.get(); }

protected:
    ~CLineGeode() override = default;

private:
    void changed();

    osg::ref_ptr<osg::Geometry> m_geometry;
    osg::ref_ptr<osg::StateSet> m_state;
    osg::ref_ptr<osg::LineWidth> m_lineWidth;
    osg::ref_ptr<osg::Point> m_pointSize;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::Vec4Array> m_colors;
    osg::ref_ptr<osg::DrawArrays> m_primitive;
};

//! The strokes of one scene; emptied by ClearDrawingsSignal while its clear flag is set.
class CDrawingsGroup : public osg::Group
{
public:
    CDrawingsGroup();

    void setClearOnSignal(bool on) { m_clearOnSignal = on; }
    bool getClearOnSignal() const { return m_clearOnSignal; }

protected:
    ~CDrawingsGroup() override;

private:
    void onClearDrawings();

    tvk::mod::CSignalConnection m_connection;
    bool m_clearOnSignal = true;
};

}  // namespace osg

namespace osgGA
{
//! One picked point of a stroke with the event that gave it.
struct SStrokePoint
{
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    //! World coordinates after the geometry pick, scene coordinates after the scene pick.
    osg::Vec3f point;
    //! The hit in the coordinates of the drawable that was hit.
    osg::Vec3f localPoint;
    //! Whole voxel indices of the active data set (scene pick only).
    osg::Vec3f voxel;
    osg::Vec3f worldNormal;
    osg::Vec3f localNormal;
    //! 1 left, 2 middle, 4 right.
    int button = 0;
    int modifierMask = 0;
    int buttonMask = 0;

    //! A record with the event's button, modifier mask and button mask, the rest zero.
    static SStrokePoint of(const GUIEventAdapter& ea)
    {
        SStrokePoint point;
        point.button = ea.getButton();
        point.modifierMask = int(ea.getModKeyMask());
        point.buttonMask = int(ea.getButtonMask());
        return point;
    }
};

//! Turns presses, drags and releases into strokes: a picked press begins one, picked
//! drags and the release extend it. While active it keeps every other event from the
//! view's camera; inactive, it leaves every event to the other handlers.
class CMouseDrawHandler : public scene::CEventHandlerBase
{
public:
    explicit CMouseDrawHandler(scene::CViewHost* canvas);

    using osgGA::GUIEventHandler::handle;
    bool handle(const GUIEventAdapter& ea, GUIActionAdapter& aa, osg::Object* object,
                osg::NodeVisitor* nv) override;

    //! Fills point from the event; false when nothing is under the pointer.
    virtual bool pick(SStrokePoint& point, const GUIEventAdapter& ea, GUIActionAdapter& aa);
    virtual bool isActive() { return false; }
    virtual void onPress(const SStrokePoint&) {}
    virtual void onDrag(const SStrokePoint&) {}
    virtual void onRelease(const SStrokePoint&, bool /*finished*/) {}
    virtual void beginStroke(const SStrokePoint& point);
    virtual void endStroke(const SStrokePoint&) { m_strokeActive = false; }

    //! Takes every stroke of this handler out of the drawings group. Without a group
    //! the strokes are kept.
    void removeStrokes();

    void setAddToGroup(bool on) { m_addToGroup = on; }
    bool getAddToGroup() const { return m_addToGroup; }
    void setDrawingsGroup(osg::CDrawingsGroup* group) { m_group = group; }
    osg::CDrawingsGroup* getDrawingsGroup() const { return m_group.get(); }
    osg::CLineGeode* getCurrentStroke() const { return m_stroke.get(); }
    const std::vector<osg::ref_ptr<osg::CLineGeode>>& getStrokes() const { return m_strokes; }
    bool isStrokeActive() const { return m_strokeActive; }

protected:
    ~CMouseDrawHandler() override = default;

    bool m_addToGroup = true;
    osg::ref_ptr<osg::CDrawingsGroup> m_group;
    osg::ref_ptr<osg::CLineGeode> m_stroke;
    std::vector<osg::ref_ptr<osg::CLineGeode>> m_strokes;
    bool m_strokeActive = false;
};

//! Picks the nearest hit its filters accept; with no desired node it picks nothing.
class CGeometryDrawHandler : public CMouseDrawHandler
{
public:
    explicit CGeometryDrawHandler(scene::CViewHost* canvas);

    bool pick(SStrokePoint& point, const GUIEventAdapter& ea, GUIActionAdapter& aa) override;

    //! Picks then succeed on drawables below node (and the other listed nodes) only.
    void addDesiredNode(osg::Node* node) { m_nodes->addNode(node); }

    osg::CIntersectionFilters& getFilters() { return m_filters; }

protected:
    ~CGeometryDrawHandler() override = default;

    osg::CIntersectionFilters m_filters;
    osg::CNodeListIntersectionDesired<osg::CIntersectionFilters::THit>* m_nodes = nullptr;
};

//! Draws on one scene: its points are in scene coordinates with their voxel, its
//! strokes in a drawings group under the scene. Active in the stroke drawing mode;
//! the release of the button removes its strokes.
class CSceneGeometryDrawEH : public CGeometryDrawHandler
{
public:
    CSceneGeometryDrawEH(scene::CViewHost* canvas, scene::CSceneBase* scene);

    bool pick(SStrokePoint& point, const GUIEventAdapter& ea, GUIActionAdapter& aa) override;
    bool isActive() override;
    void onRelease(const SStrokePoint&, bool) override { removeStrokes(); }
    virtual void clearStrokes(const SStrokePoint&, bool) { removeStrokes(); }

    scene::CSceneBase* getScene() const { return m_scene.get(); }

    //! The voxel indices of a scene point in the active data set, each truncated toward
    //! zero and not clamped: a point on the far face gives the voxel count.
    static osg::Vec3f toVoxel(const osg::Vec3f& scenePoint);

protected:
    ~CSceneGeometryDrawEH() override;

    osg::ref_ptr<scene::CSceneBase> m_scene;
};

}  // namespace osgGA
