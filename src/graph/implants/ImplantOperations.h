#pragma once

#include "graph/scene/IntersectionFilters.h"
#include "graph/implants/ImplantVisualizer.h"

#include "module/Signal.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/Switch>
#include <osgGA/GUIEventHandler>
#include <osgText/Text>

#include <functional>

namespace scene
{
class CSceneBase;
}

namespace osgGA
{
//! The axis of an implant being added by dragging: one line over everything.
class CImplantGizmo : public osg::Switch
{
public:
    CImplantGizmo();
    void setLine(const osg::Vec3& start, const osg::Vec3& end);
    void setEnd(const osg::Vec3& end);
    osg::Vec3 getStart() const { return (*m_vertices)[0]; }
    osg::Vec3 getEnd() const { return (*m_vertices)[1]; }
    bool isShown() const { return getValue(0); }
    //! A hidden line is also left out of every traversal, view fitting included.
    void show(bool on)
    {
        on ? setAllChildrenOn() : setAllChildrenOff();
        setNodeMask(on ? ~0u : 0u);
    }

protected:
    void changed();
    osg::ref_ptr<osg::Geometry> m_geometry;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
};

//! Diameter, length and catalogue family of one implant, next to its entry point. It
//! shows the implant as it is: every change of the slot's entry (1201 + slot) reaches it
//! in the next update traversal, and once the slot is emptied the text is gone for good.
class CImplantInfoText : public osg::Geode,
                         public scene::CObjectObserverOSG<data::CImplant, scene::CViewHost>
{
public:
    //! canvas: the view asked to redraw when the implant changes; may be null.
    explicit CImplantInfoText(int slot, scene::CViewHost* canvas = nullptr);
    //! Null for an empty slot and after the implant was removed.
    osgText::Text* getText() const { return m_text.get(); }
    int getSlot() const { return m_slot; }

    void updateFromStorage() override;

protected:
    ~CImplantInfoText() override;
    //! Text and place from the implant in the slot now; drops the text for an empty slot.
    void readImplant();

    int m_slot;
    osg::ref_ptr<osgText::Text> m_text;
};

//! Adds, removes, retypes and inspects implants in the four implant mouse modes.
class CImplantOperationsEventHandler : public osgGA::GUIEventHandler
{
public:
    using THit = osg::CIntersectionFilters::THit;

    CImplantOperationsEventHandler(scene::CSceneBase* scene, bool addAllowed, bool removeAllowed,
                                   bool addByDragging);

    virtual void addStorageId(int id);
    virtual void addDesiredNode(osg::Node* node);
    virtual void addObstacleNode(osg::Node* node);

    bool handle(const GUIEventAdapter& ea, GUIActionAdapter& aa) override;

    //! Told when an add finds all twenty slots used (the shell shows a message).
    void setSlotsFullHandler(std::function<void()> f) { m_slotsFull = std::move(f); }
    CImplantGizmo* getAxisLine() const { return m_axis.get(); }
    CImplantInfoText* getLastInfoText() const { return m_lastInfo.get(); }

protected:
    ~CImplantOperationsEventHandler() override;

    virtual bool pickAddPoint(const GUIEventAdapter& ea, GUIActionAdapter& aa, THit& hit);
    virtual bool pickImplant(const GUIEventAdapter& ea, GUIActionAdapter& aa, THit& hit);
    virtual void initFilters();
    virtual void toVolumeCoordinates(osg::Vec3f& point, osg::Vec3f& vector);
    //! A picked point in volume coordinates.
    virtual osg::Vec3f volumePoint(const THit& hit);
    bool pick(const osg::CIntersectionFilters& filters, const GUIEventAdapter& ea,
              GUIActionAdapter& aa, THit& hit);
    //! Whether presses can be handled at all (the normal view needs a valid plane).
    virtual bool ready() const { return true; }

    bool addByDragging(const GUIEventAdapter& ea, GUIActionAdapter& aa);
    bool addByClick(const GUIEventAdapter& ea, GUIActionAdapter& aa);
    bool onImplant(const GUIEventAdapter& ea, GUIActionAdapter& aa, int mode);
    void createImplant(const osg::Vec3f& position, const osg::Vec3f& direction);
    void onModeChanged(int mode);

    bool m_addAllowed;
    bool m_removeAllowed;
    bool m_addByDragging;
    bool m_pressRefused = false;
    osg::ref_ptr<CImplantGizmo> m_axis;
    osg::ref_ptr<CImplantInfoText> m_lastInfo;
    osg::ref_ptr<osg::MatrixTransform> m_lastInfoHolder;
    tvk::mod::CSignalConnection m_modeConnection;
    scene::CSceneBase* m_scene;
    osg::CIntersectionFilters m_addFilter;
    osg::CIntersectionFilters m_implantFilter;
    osg::CNodeListIntersectionObstacle<THit>* m_addObstacles = nullptr;
    osg::CNodeListIntersectionDesired<THit>* m_addNodes = nullptr;
    std::vector<int> m_storageIds;
    std::function<void()> m_slotsFull;
};

//! The handler of the normal-slice view: picked points go from the normal plane's
//! frame to volume coordinates; presses wait for a valid plane.
class CNormalPlaneIOEH : public CImplantOperationsEventHandler
{
public:
    explicit CNormalPlaneIOEH(scene::CSceneBase* scene);

    void addDesiredNode(osg::Node* node) override;
    void updatePlaneMatrix(osg::Vec3f& position, osg::Vec3f& direction);
    const osg::Matrixd& getPlaneMatrix() const { return m_planeMatrix; }
    bool isPlaneValid() const { return m_planeValid; }

protected:
    ~CNormalPlaneIOEH() override;
    bool pickAddPoint(const GUIEventAdapter& ea, GUIActionAdapter& aa, THit& hit) override;
    bool pickImplant(const GUIEventAdapter& ea, GUIActionAdapter& aa, THit& hit) override;
    void initFilters() override;
    void toVolumeCoordinates(osg::Vec3f& point, osg::Vec3f& vector) override;
    //! The scene root holds the plane's own coordinates: only its matrix is undone
    //! before the plane matrix takes the point into the volume.
    osg::Vec3f volumePoint(const THit& hit) override;
    bool ready() const override { return m_planeValid; }

    osg::CIntersectionFilters m_ownAddFilter;
    osg::CIntersectionFilters m_ownImplantFilter;
    osg::CNodeListIntersectionDesired<THit>* m_ownNodes = nullptr;
    std::vector<osg::ref_ptr<const osg::Drawable>> m_planeImages;
    osg::Matrixd m_planeMatrix;
    bool m_planeValid = false;
    tvk::mod::CSignalConnection m_planeConnection;
};

}  // namespace osgGA
