#pragma once

#include "graph/scene/ViewHost.h"
#include "module/Signal.h"

#include <osg/Camera>
#include <osg/MatrixTransform>
#include <osg/NodeCallback>
#include <osg/observer_ptr>
#include <osg/ref_ptr>
#include <osgViewer/Viewer>
#include <osgWidget/WindowManager>

namespace data
{
class CStorageEntry;
}

namespace scene
{
//! The window manager of one view's overlay: follows the size of the view's
//! viewport and announces every change through its size signal.
//!
//! The viewer is watched, not held: the viewer holds the scene that holds this
//! manager, so a counted reference back would keep a closed view alive.
class CSizeableWindowManager : public osgWidget::WindowManager
{
public:
    using tSizeSignal = tvk::mod::CSignal<void, int, int>;

    CSizeableWindowManager(osgViewer::Viewer* viewer, int width, int height);

    //! Takes the viewport's size; when it changed, resizes and updates every window
    //! and fires the size signal. Nothing without a viewer.
    virtual void updateSize();
    void setAllWindowsVisible(bool visible);
    //! Calls update() on every window.
    void updateAllWindows();

    tSizeSignal& getSizeSignal() { return m_sizeSignal; }
    int getLastWidth() const { return m_lastWidth; }
    int getLastHeight() const { return m_lastHeight; }
    osgViewer::Viewer* getViewer() const { return m_viewer.get(); }

protected:
    ~CSizeableWindowManager() override = default;

private:
    osg::observer_ptr<osgViewer::Viewer> m_viewer;
    tSizeSignal m_sizeSignal;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
};

//! Update callback of the window manager: runs updateSize() every frame.
class CVMSizeChangedCallback : public osg::NodeCallback
{
public:
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override;
};

//! A HUD camera drawing overlay windows in window pixels (origin bottom left) after
//! the scene, nested where the scene adds it as a child. It shows or hides all its
//! windows by the show-widgets flag of the scene-widget parameters (entry 559) and
//! applies the flag again when new patient data arrive (entry 101).
class CWidgetOverlayNode : public osg::Camera
{
public:
    //! Keeps the projection on the master camera's current viewport.
    class CUpdateTransformCallback : public osg::NodeCallback
    {
    public:
        void operator()(osg::Node* node, osg::NodeVisitor* nv) override;
    };

    explicit CWidgetOverlayNode(scene::CViewHost* canvas);

    //! Adds a window; false when the manager refuses it. Resizes all windows and
    //! gives the new one the current show flag.
    bool addWindow(osgWidget::Window* window);

    //! Reads entry 559 and shows or hides every window by its flag; repaints.
    void onWidgetParametersChanged(data::CStorageEntry* entry);

    CSizeableWindowManager* getWindowManager() const { return m_windowManager.get(); }
    osgViewer::Viewer* getViewer() const { return m_viewer.get(); }
    bool getShowWidgets() const { return m_showWidgets; }
    //! Sets the orthographic projection from the master camera's viewport.
    void updateProjection();

protected:
    ~CWidgetOverlayNode() override;

private:
    void onParametersEntryChanged(data::CStorageEntry* entry) { onWidgetParametersChanged(entry); }
    void onDataEntryChanged(data::CStorageEntry* entry) { onWidgetParametersChanged(entry); }

    osg::ref_ptr<CSizeableWindowManager> m_windowManager;
    // Watched only: the viewer owns the scene this node is part of.
    osg::observer_ptr<osgViewer::Viewer> m_viewer;
    scene::CViewHost* m_canvas;
    osg::ref_ptr<osg::MatrixTransform> m_transform;
    bool m_showWidgets = true;
    tvk::mod::CSignalConnection m_parametersConnection;
    tvk::mod::CSignalConnection m_dataConnection;
};

//! Placement of an overlay window by percentages of the view size, of its own size
//! or by pixels, run again on every change of the view size. Mode values: 0 gives 0,
//! 1 a percentage of the view's width or height, 2 a percentage of the window's own
//! width or height (offsets only), 3 pixels. y grows upwards from the bottom edge.
class CPositionedWindow
{
public:
    enum EMode : int
    {
        NONE = 0,
        VIEW_PERCENT = 1,
        OWN_PERCENT = 2,
        PIXELS = 3,
    };

    CPositionedWindow() = default;
    CPositionedWindow(const CPositionedWindow&) = delete;
    CPositionedWindow& operator=(const CPositionedWindow&) = delete;
    virtual ~CPositionedWindow();

    virtual void computePosition(int viewWidth, int viewHeight, int xOffset, int yOffset, int& x,
                                 int& y);
    virtual void computeSize(int viewWidth, int viewHeight, int& width, int& height);
    virtual void computeOffset(int viewWidth, int viewHeight, int ownWidth, int ownHeight,
                               int& xOffset, int& yOffset);
    //! Applies the computed size and position; nothing here.
    virtual void place(int /*width*/, int /*height*/, int /*x*/, int /*y*/) {}
    //! Runs before each placement; nothing here.
    virtual void prepare() {}

    //! Follows the manager's size signal and places the window at once.
    void attachToWindowManager(CSizeableWindowManager* manager);
    //! The placement run for a view of width x height pixels.
    void onViewSizeChanged(int viewWidth, int viewHeight);

    void setSizeModes(int widthMode, float width, int heightMode, float height);
    void setPositionModes(int xMode, float x, int yMode, float y);
    void setOffsetModes(int xMode, float x, int yMode, float y);

protected:
    int m_widthMode = NONE, m_heightMode = NONE;
    int m_xMode = NONE, m_yMode = NONE;
    int m_xOffsetMode = NONE, m_yOffsetMode = NONE;
    float m_width = 0, m_height = 0;
    float m_x = 0, m_y = 0;
    float m_xOffset = 0, m_yOffset = 0;

private:
    void detach();

    osg::observer_ptr<CSizeableWindowManager> m_manager;
    tvk::mod::CSignalConnection m_sizeConnection;
};

}  // namespace scene
