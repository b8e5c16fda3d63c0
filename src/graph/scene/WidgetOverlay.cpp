/*
 * Draws overlay windows above a view's scene and places them by rules that follow the view's size.
 * CWidgetOverlayNode is an orthographic camera nested in the scene whose update callback re-reads
 * the viewport each frame; under it sits a translated CSizeableWindowManager whose own update
 * callback tracks the viewport size and fires its size signal on change. CPositionedWindow objects
 * connect to that signal and, for each size, compute size, then offset, then position, then call
 * place(). The overlay also listens to two storage entries and shows or hides every window by the
 * stored show-widgets flag.
 */
#include "graph/scene/WidgetOverlay.h"

#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/ViewHost.h"

#include "data/storage/ObjectPtr.h"
#include "data/document/SmallObjects.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageEntry.h"
#include "data/storage/StorageIds.h"

#include <osg/LightSource>
#include <osgViewer/Viewer>
#include <osgWidget/Window>

#include <cmath>

namespace scene
{
namespace
{
//! Node mask of the window manager: every traversal reaches it.
constexpr unsigned WM_NODE_MASK = 0xFFFFFFFFu;

// Reads the flag from the storage entry each time it is called, so it returns the stored value at
// that moment.
bool readShowWidgets()
{
    data::CObjectPtr<data::CSceneWidgetParameters> parameters(
        data::CDataStorage::getInstance()->getEntry(data::Storage::SceneWidgetParameters));
    return parameters->getShowWidgets();
}

//! Float to int toward zero, as every placement result is.
int toInt(double v) { return static_cast<int>(v); }
}  // namespace

CSizeableWindowManager::CSizeableWindowManager(osgViewer::Viewer* viewer, int width, int height)
    : osgWidget::WindowManager(viewer, static_cast<osgWidget::point_type>(width),
                               static_cast<osgWidget::point_type>(height), WM_NODE_MASK,
                               osgWidget::WindowManager::WM_USE_RENDERBINS),
      m_viewer(viewer)
{
    // The callback calls updateSize() on every update traversal, so the first frame with a
    // viewport resizes from the 1000 x 1000 start.
    setUpdateCallback(new CVMSizeChangedCallback);
}

void CSizeableWindowManager::updateSize()
{
    osg::ref_ptr<osgViewer::Viewer> viewer;
    // The viewer is only watched; once it is gone the manager keeps its last size.
    if (!m_viewer.lock(viewer)) return;
    const osg::Viewport* viewport = viewer->getCamera()->getViewport();
    if (!viewport) return;
    const int width = toInt(viewport->width());
    const int height = toInt(viewport->height());
    // Sizes are compared after truncation, so a viewport change under one pixel does not resize or
    // fire the signal.
    if (width == m_lastWidth && height == m_lastHeight) return;
    m_lastWidth = width;
    m_lastHeight = height;
    const auto w = static_cast<osgWidget::point_type>(width);
    const auto h = static_cast<osgWidget::point_type>(height);
    // The manager's size is set first, then windows are resized and updated, and only then is the
    // signal fired, so listeners see the new manager size.
    setSize(w, h);
    setWindowSize(w, h);
    resizeAllWindows();
    updateAllWindows();
    m_sizeSignal.invoke(width, height);
}

void CSizeableWindowManager::setAllWindowsVisible(bool visible)
{
    // Children that are not osgWidget windows, if any, are skipped by the dynamic_cast.
    for (unsigned i = 0; i < getNumChildren(); ++i)
        if (auto* window = dynamic_cast<osgWidget::Window*>(getChild(i)))
        {
            if (visible)
                window->show();
            else
                window->hide();
        }
}

void CSizeableWindowManager::updateAllWindows()
{
    for (unsigned i = 0; i < getNumChildren(); ++i)
        if (auto* window = dynamic_cast<osgWidget::Window*>(getChild(i))) window->update();
}

void CVMSizeChangedCallback::operator()(osg::Node* node, osg::NodeVisitor* nv)
{
    // traverse() must follow, or the update traversal would stop here and the windows below would
    // not update.
    if (auto* manager = dynamic_cast<CSizeableWindowManager*>(node)) manager->updateSize();
    traverse(node, nv);
}

void CWidgetOverlayNode::CUpdateTransformCallback::operator()(osg::Node* node, osg::NodeVisitor* nv)
{
    if (auto* overlay = dynamic_cast<CWidgetOverlayNode*>(node)) overlay->updateProjection();
    traverse(node, nv);
}

CWidgetOverlayNode::CWidgetOverlayNode(scene::CViewHost* canvas)
    : m_viewer(canvas ? canvas->getViewer() : nullptr), m_canvas(canvas)
{
    // Drawn only as a camera nested in the scene: it has no graphics context and is
    // not registered with the viewer, which would otherwise hold it (and so the
    // scene) from both sides and draw or update it a second time.
    setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    // An identity view matrix with ABSOLUTE_RF ignores the parent cameras, so child coordinates
    // are window pixels.
    setViewMatrix(osg::Matrix::identity());
    setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    // Sets a first projection at construction; the update callback below keeps it current.
    updateProjection();
    setRenderOrder(osg::Camera::POST_RENDER, 0);
    // The colour buffer keeps the scene; the stored clear colour is never used.
    setClearMask(GL_DEPTH_BUFFER_BIT);
    // Only the depth buffer is cleared, so the overlay is depth-tested against itself alone, not
    // against the scene.
    setClearColor(osg::Vec4(0.2f, 0.2f, 0.6f, 0.0f));
    setAllowEventFocus(false);
    setUpdateCallback(new CUpdateTransformCallback);

    osg::StateSet* state = getOrCreateStateSet();
    state->setMode(GL_BLEND, osg::StateAttribute::ON);
    state->setMode(GL_DEPTH_TEST, osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    state->setRenderingHint(osg::StateSet::OPAQUE_BIN);
    state->setMode(GL_LIGHTING, osg::StateAttribute::ON);

    osg::ref_ptr<osgViewer::Viewer> viewer;
    // Shares the viewer's light, when there is one, so lit widgets are shaded by the same light as
    // the scene.
    if (m_viewer.lock(viewer) && viewer->getLight())
    {
        osg::ref_ptr<osg::LightSource> light = new osg::LightSource;
        light->setLight(viewer->getLight());
        light->setReferenceFrame(osg::LightSource::ABSOLUTE_RF);
        light->setLocalStateSetModes(osg::StateAttribute::ON);
        // Turns this light's mode on in the overlay's state set, since LightSource alone would not
        // enable it there.
        light->setStateSetModes(*state, osg::StateAttribute::ON);
        addChild(light.get());
    }

    // z = -100 lies inside the near and far planes of -1000 to 1000 used by updateProjection.
    m_transform = new osg::MatrixTransform(osg::Matrix::translate(0.0, 0.0, -100.0));
    addChild(m_transform.get());
    // viewer may be null here, so the manager then starts with no viewer to follow.
    m_windowManager = new CSizeableWindowManager(viewer.get(), 1000, 1000);
    m_transform->addChild(m_windowManager.get());

    data::CDataStorage* storage = data::CDataStorage::getInstance();
    m_parametersConnection = storage->getEntry(data::Storage::SceneWidgetParameters)
                                 .entry->getSignal()
                                 .connect(this, &CWidgetOverlayNode::onParametersEntryChanged);
    // New patient data reapply the same show flag through the same handler as a parameter change.
    m_dataConnection = storage->getEntry(data::Storage::PatientData)
                           .entry->getSignal()
                           .connect(this, &CWidgetOverlayNode::onDataEntryChanged);

    // Reads the flag once so windows added later through addWindow get the same visibility.
    m_showWidgets = readShowWidgets();
    m_windowManager->setAllWindowsVisible(m_showWidgets);
}

CWidgetOverlayNode::~CWidgetOverlayNode()
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    // Both connections are removed before the members go, so storage signals never call into a
    // destroyed overlay.
    storage->getEntry(data::Storage::SceneWidgetParameters)
        .entry->getSignal()
        .disconnect(m_parametersConnection);
    storage->getEntry(data::Storage::PatientData).entry->getSignal().disconnect(m_dataConnection);
}

void CWidgetOverlayNode::updateProjection()
{
    osg::ref_ptr<osgViewer::Viewer> viewer;
    // Without a viewer or viewport the projection falls back to a 1 x 1 area.
    double width = 1.0, height = 1.0;
    if (m_viewer.lock(viewer))
        if (const osg::Viewport* viewport = viewer->getCamera()->getViewport())
        {
            width = viewport->width();
            height = viewport->height();
        }
    setProjectionMatrixAsOrtho(0.0, width, 0.0, height, -1000.0, 1000.0);
}

bool CWidgetOverlayNode::addWindow(osgWidget::Window* window)
{
    // A null window or one the manager refuses leaves the overlay unchanged.
    if (!window || !m_windowManager->addChild(window)) return false;
    m_windowManager->resizeAllWindows();
    m_windowManager->setAllWindowsVisible(m_showWidgets);
    return true;
}

void CWidgetOverlayNode::onWidgetParametersChanged(data::CStorageEntry*)
{
    m_showWidgets = readShowWidgets();
    m_windowManager->setAllWindowsVisible(m_showWidgets);
    // The entry argument is ignored; the redraw is requested only while the viewer is alive and a
    // canvas was given.
    if (m_viewer.valid() && m_canvas) requestCanvasRedraw(m_canvas);
}

CPositionedWindow::~CPositionedWindow() { detach(); }

void CPositionedWindow::detach()
{
    osg::ref_ptr<CSizeableWindowManager> manager;
    // With the manager gone the connection cannot be removed, and it is only reset below.
    if (m_manager.lock(manager)) manager->getSizeSignal().disconnect(m_sizeConnection);
    m_sizeConnection = tvk::mod::CSignalConnection();
    m_manager = nullptr;
}

void CPositionedWindow::attachToWindowManager(CSizeableWindowManager* manager)
{
    // Detaches first, so a window follows at most one manager's size signal.
    detach();
    if (!manager) return;
    m_manager = manager;
    m_sizeConnection =
        manager->getSizeSignal().connect(this, &CPositionedWindow::onViewSizeChanged);
    // Places the window at once from the manager's current size, without waiting for a size
    // change.
    onViewSizeChanged(toInt(manager->getWidth()), toInt(manager->getHeight()));
}

void CPositionedWindow::setSizeModes(int widthMode, float width, int heightMode, float height)
{
    m_widthMode = widthMode;
    m_width = width;
    m_heightMode = heightMode;
    m_height = height;
}

void CPositionedWindow::setPositionModes(int xMode, float x, int yMode, float y)
{
    m_xMode = xMode;
    m_x = x;
    m_yMode = yMode;
    m_y = y;
}

void CPositionedWindow::setOffsetModes(int xMode, float x, int yMode, float y)
{
    m_xOffsetMode = xMode;
    m_xOffset = x;
    m_yOffsetMode = yMode;
    m_yOffset = y;
}

void CPositionedWindow::computeSize(int viewWidth, int viewHeight, int& width, int& height)
{
    const auto rule = [](int mode, float value, int view)
    {
        // Example: 25 percent of an 800-pixel view gives 200; OWN_PERCENT and NONE give 0 for
        // sizes.
        if (mode == VIEW_PERCENT) return toInt(value * 0.01 * view);
        if (mode == PIXELS) return toInt(value);
        return 0;
    };
    width = rule(m_widthMode, m_width, viewWidth);
    height = rule(m_heightMode, m_height, viewHeight);
}

void CPositionedWindow::computeOffset(int viewWidth, int viewHeight, int ownWidth, int ownHeight,
                                      int& xOffset, int& yOffset)
{
    const auto rule = [](int mode, float value, int view, int own)
    {
        if (mode == VIEW_PERCENT) return toInt(value * 0.01 * view);
        // A negative own percentage shifts back by part of the window, e.g. -50 of a 200-wide
        // window gives -100.
        if (mode == OWN_PERCENT) return toInt(value * 0.01 * own);
        if (mode == PIXELS) return toInt(value);
        return 0;
    };
    xOffset = rule(m_xOffsetMode, m_xOffset, viewWidth, ownWidth);
    yOffset = rule(m_yOffsetMode, m_yOffset, viewHeight, ownHeight);
}

void CPositionedWindow::computePosition(int viewWidth, int viewHeight, int xOffset, int yOffset,
                                        int& x, int& y)
{
    const auto rule = [](int mode, float value, int view, int offset)
    {
        // Example: 50 percent of 800 plus an offset of -100 gives x = 300, which centres a
        // 200-wide window; NONE and OWN_PERCENT give 0 and drop the offset.
        if (mode == VIEW_PERCENT) return toInt(offset + value * 0.01 * view);
        if (mode == PIXELS) return toInt(value + offset);
        return 0;
    };
    x = rule(m_xMode, m_x, viewWidth, xOffset);
    y = rule(m_yMode, m_y, viewHeight, yOffset);
}

void CPositionedWindow::onViewSizeChanged(int viewWidth, int viewHeight)
{
    // prepare() runs before any computation, on every resize.
    prepare();
    int width = 0, height = 0, xOffset = 0, yOffset = 0, x = 0, y = 0;
    computeSize(viewWidth, viewHeight, width, height);
    // Size comes before offset because OWN_PERCENT offsets need the window's own width and height,
    // and offset comes before position, which adds it.
    computeOffset(viewWidth, viewHeight, width, height, xOffset, yOffset);
    computePosition(viewWidth, viewHeight, xOffset, yOffset, x, y);
    place(width, height, x, y);
}

}  // namespace scene
