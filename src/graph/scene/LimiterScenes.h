#pragma once

#include "graph/scene/ViewHost.h"
#include "module/Signal.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/Texture2D>
#include <osgGA/GUIEventHandler>

#include <functional>
#include <vector>

namespace tvk::img
{
class CDensityVolume;
}

namespace scene
{
class CDummyCubeGeode;
class CLimiterDragHandler;

//! Connects fn to the global limit signal S (an index each); answers how to undo it.
template <class S>
std::function<void()> connectLimitSignal(const std::function<void(int)>& fn)
{
    struct SSlot : tvk::base::CObject
    {
        std::function<void(int)> fn;
        void call(int i) { fn(i); }
    };
    auto* slot = new SSlot;
    slot->fn = fn;
    S* signal = S::getInstance();
    const tvk::mod::CSignalConnection c = signal->connect(slot, &SSlot::call);
    return [signal, c, slot]
    {
        signal->disconnect(c);
        delete slot;
    };
}

//! One 2D scene of the volume-of-interest choice: a projection of the volume along one
//! axis, the four limit lines of the two axes it shows and the translucent box between
//! them. A dragged line sends its voxel index on its global signal (108 to 113); every
//! scene that shows that axis, and whoever else listens, follow it.
//!
//! Scene content is in millimetres, centred on the volume; the first shown axis runs
//! along the view's u, the second along v.
class CLimiterSceneOSG : public osg::MatrixTransform
{
public:
    //! Limit slots in the order the limits are kept: first and second X, Y, Z.
    enum ELimit
    {
        MIN_X,
        MAX_X,
        MIN_Y,
        MAX_Y,
        MIN_Z,
        MAX_Z
    };

    //! Depths of the layers; the view looks along +z and nearer is smaller.
    static constexpr float LINE_DEPTH = 0.1f;
    static constexpr float BOX_DEPTH = 0.5f;
    static constexpr float QUAD_DEPTH = 1.0f;

    //! Fits the scene to the volume's sizes; with reset the limits become the whole volume.
    void setVolume(const tvk::img::CDensityVolume& volume, bool reset);
    //! Moves the lines to the six limits (first/second X, Y, Z) and updates the box.
    void setLimits(const int limits[6]);
    //! Shows texture on the projection quad over the range (s0..s1, t0..t1).
    void setTexture(osg::Texture2D* texture, float s0, float s1, float t0, float t1);

    const int* getLimits() const { return m_limits; }
    //! The two axes shown (0 x, 1 y, 2 z) along u and v.
    int getAxisU() const { return m_axes[0]; }
    int getAxisV() const { return m_axes[1]; }
    //! The position in scene millimetres of the line of a limit along its axis.
    double linePosition(int limit) const;
    //! The voxel index a scene coordinate along axis falls on, kept inside the volume.
    int indexAt(int axis, double position) const;
    //! The limit line within tolerance of (u, v) in scene millimetres, or -1.
    int lineNear(double u, double v, double tolerance) const;
    //! Extent of the volume in millimetres along axis.
    double realSize(int axis) const { return m_voxel[axis] * m_count[axis]; }
    int voxelCount(int axis) const { return m_count[axis]; }
    scene::CViewHost* getCanvas() const { return m_canvas; }
    //! Forgets the canvas before it is destroyed; the scene is then no longer drawn.
    void detachCanvas() { m_canvas = nullptr; }

    //! Sends the global signal of a limit with a new index.
    static void fireLimit(int limit, int index);

protected:
    //! axisU and axisV are the volume axes shown along u and v; flipU and flipV mirror
    //! them on the screen.
    CLimiterSceneOSG(scene::CViewHost* canvas, int axisU, int axisV, bool flipU, bool flipV);
    ~CLimiterSceneOSG() override;

private:
    void onLimit(int limit, int index);
    void placeLines();
    void updateBox();
    void updateContent();
    void refresh();
    osg::Geode* makeLine(int limit);

    scene::CViewHost* m_canvas;
    int m_axes[2];
    int m_limits[6] = {0, 0, 0, 0, 0, 0};
    double m_voxel[3] = {1, 1, 1};
    int m_count[3] = {64, 64, 64};
    osg::ref_ptr<osg::MatrixTransform> m_boxTransform;
    osg::ref_ptr<CDummyCubeGeode> m_box;
    osg::ref_ptr<osg::MatrixTransform> m_contentTransform;
    osg::ref_ptr<osg::Geode> m_quad;
    osg::ref_ptr<osg::Vec2Array> m_texCoords;
    //! One transform per limit of the shown axes (null for the other two).
    osg::ref_ptr<osg::MatrixTransform> m_lines[6];
    osg::ref_ptr<CLimiterDragHandler> m_handler;
    std::vector<std::function<void()>> m_disconnects;
};

//! Axial projection: x along u, y along v.
class CLimiterXY : public CLimiterSceneOSG
{
public:
    explicit CLimiterXY(scene::CViewHost* canvas);
};

//! Coronal projection: x along u, z along v.
class CLimiterXZ : public CLimiterSceneOSG
{
public:
    explicit CLimiterXZ(scene::CViewHost* canvas);
};

//! Sagittal projection: y along u, z along v.
class CLimiterYZ : public CLimiterSceneOSG
{
public:
    explicit CLimiterYZ(scene::CViewHost* canvas);
};

//! Drags the limit lines of one scene with the left button in the object-manipulation
//! mode; other modes and buttons go on to the camera.
class CLimiterDragHandler : public osgGA::GUIEventHandler
{
public:
    explicit CLimiterDragHandler(CLimiterSceneOSG* scene) : m_scene(scene) {}

    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;
    //! Forgets the scene (it is going away).
    void detach() { m_scene = nullptr; }

private:
    //! The event's point in the scene's own millimetres.
    bool scenePoint(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa, double& u,
                    double& v, double& pixel) const;

    CLimiterSceneOSG* m_scene;
    int m_dragged = -1;
};

}  // namespace scene
