#pragma once

#include "graph/implants/DraggableGeometry.h"
#include "graph/implants/ImplantBody.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/OnOffNode.h"
#include "graph/scene/TextLabels.h"
#include "graph/scene/ViewHost.h"

#include "data/implants/Implant.h"
#include "module/Signal.h"

#include <osg/MatrixTransform>
#include <osg/Plane>

#include <vector>

class CImplantDraggerHolder;

namespace osg
{
//! One implant slot in one view: the body, the number label and the draggers.
//! A drag writes the placement into the slot's entry (1201 + slot); every change of
//! the entry reaches the node in the next update traversal.
class CImplantVisualizer : public osg::CDraggableGeometry,
                           public scene::CObjectObserverOSG<data::CImplant, scene::CViewHost>
{
public:
    CImplantVisualizer(scene::CViewHost* canvas, const osg::Matrixd& placement, int slot);

    //! The owning view shows (or hides) this implant.
    virtual void setShownInView(bool shown);
    //! The view shows it and the implant is visible.
    virtual bool isShown() const { return m_shownInView && isVisible(); }

    void updateFromStorage() override;
    //! Stores a drag step; the start of a drag pushes one undo snapshot.
    bool onDraggerMotion(const osg::Matrixd& m, const osgManipulator::MotionCommand& command,
                         long tag);
    void clearOverlay();
    void setLabelVisible(bool on);

    void setDraggerHolder(CImplantDraggerHolder* holder) { m_holder = holder; }
    CImplantDraggerHolder* getDraggerHolder() const { return m_holder; }
    int getSlot() const { return m_slot; }
    bool isUsed() const { return m_used; }
    osg::COnOffNode* getOverlay() const { return m_overlay.get(); }
    osg::CTextLabel* getLabel() const { return m_label.get(); }
    osg::COnOffNode* getLabelNode() const { return m_labelNode.get(); }
    osg::CIGComposite* getBody() const { return m_body.get(); }
    //! Box of the body alone seen through `frame`: the label's text, sized on the
    //! screen, reaches far beyond the implant and must not make a slice cut it.
    osg::BoundingBox getBodyBox(const osg::Matrixd& frame) const;

    void accept(osg::NodeVisitor& nv) override;

protected:
    ~CImplantVisualizer() override;
    int entryId() const;

    int m_slot;
    bool m_used = false;
    bool m_shownInView = false;
    bool m_dragging = false;
    bool m_startPending = false;
    int m_lastTypeId = 0;
    int m_lastLabelNumber = -1;
    float m_lastLength = 0.0f;
    tvk::mod::CSignalConnection m_motionConnection;
    tvk::mod::CSignalConnection m_clearConnection;
    osg::ref_ptr<osg::CIGComposite> m_body;
    osg::ref_ptr<osg::COnOffNode> m_overlay;
    osg::ref_ptr<osg::COnOffNode> m_labelNode;
    osg::ref_ptr<osg::CTextLabel> m_label;
    CImplantDraggerHolder* m_holder = nullptr;
};

CImplantVisualizer* createOrthoImplantVisualizer(scene::CViewHost* canvas, const osg::Plane& plane,
                                                 int slot);
CImplantVisualizer* create3DViewImplantVisualizer(scene::CViewHost* canvas, int slot);
CImplantVisualizer* createNormalPlaneImplantVisualizer(scene::CViewHost* canvas, int slot);

//! The first visualizer of a slot below root, hidden ones included (null: none).
CImplantVisualizer* findImplantVisualizer(osg::Node* root, int slot);

//! The twenty implant visualizers of one canvas. The plain view (3D) shows them all.
class CImplantsView : public osg::MatrixTransform
{
public:
    explicit CImplantsView(scene::CViewHost* canvas);

    //! Fills the twenty slots; called once after construction.
    virtual void createVisualizers();
    virtual void addVisualizer(CImplantVisualizer* visualizer);

    const std::vector<osg::ref_ptr<CImplantVisualizer>>& getVisualizers() const
    {
        return m_visualizers;
    }
    CImplantVisualizer* getVisualizer(int slot) const
    {
        return slot >= 0 && slot < int(m_visualizers.size()) ? m_visualizers[slot].get() : nullptr;
    }

protected:
    ~CImplantsView() override = default;
    virtual CImplantVisualizer* makeVisualizer(int slot);
    //! Shows the used slots by the plane test of the derived view.
    void filterByPlane();
    virtual bool cutsPlane(CImplantVisualizer*) { return true; }

    scene::CViewHost* m_canvas;
    std::vector<osg::ref_ptr<CImplantVisualizer>> m_visualizers;
};

//! A slice view (entry 21, 22 or 23): shows only the implants whose box cuts or
//! touches the plane on which the scene draws the slice. The plane is recomputed in
//! every update traversal.
class CImplantsOrthoView : public CImplantsView
{
public:
    CImplantsOrthoView(scene::CViewHost* canvas, const osg::Plane& plane, int sliceId);

    //! The plane of the drawn slice in scene coordinates (mm centred on the volume).
    virtual osg::Plane getPlane() const;
    bool cutsPlane(CImplantVisualizer* visualizer) override;
    void update();
    const osg::Plane& getCurrentPlane() const { return m_plane; }

protected:
    ~CImplantsOrthoView() override = default;
    CImplantVisualizer* makeVisualizer(int slot) override;

    int m_sliceId;
    osg::Plane m_plane;
    double m_scale = 1.0;
};

//! The normal-slice view: shows the implants whose box, widened by 1.3, reaches the
//! normal plane; announces the plane at every update.
class CNormalPlaneImplantsView : public CImplantsView
{
public:
    CNormalPlaneImplantsView(scene::CViewHost* canvas, const osg::Plane& plane, int sliceId);

    virtual osg::Plane getPlane() const;
    bool cutsPlane(CImplantVisualizer* visualizer) override;
    void announcePlane();
    void update();
    const osg::Plane& getCurrentPlane() const { return m_plane; }

protected:
    ~CNormalPlaneImplantsView() override;
    CImplantVisualizer* makeVisualizer(int slot) override;
    //! A plane without a frame announced by someone else (the normal scene's reset)
    //! makes the next update announce the current plane again.
    void onPlaneMoved(osg::Vec3f& position, osg::Vec3f& direction);

    osg::Plane m_plane;
    double m_scale = 1.3;
    int m_sliceId;
    bool m_announced = false;
    bool m_announcing = false;
    tvk::mod::CSignalConnection m_planeConnection;
};

}  // namespace osg
