#pragma once

#include "data/document/SmallObjects.h"
#include "data/storage/EntryObserver.h"
#include "graph/stroke/StrokeDrawing.h"

namespace scene
{
class CSceneOSG;
}

namespace osgGA
{
//! Draws strokes on the slices of a view in the stroke drawing mode, in the shape,
//! colour and width of the drawing options (entry 555), and hands every finished
//! stroke on through the application mode's stroke signal as voxel indices with the
//! view's code and the buttons that drew it. Drawing mode 0 switches it off.
class CISEventHandler : public CSceneGeometryDrawEH,
                        public data::CObjectObserver<data::CDrawingOptions>
{
public:
    //! Drawing modes: the shape of a stroke.
    enum
    {
        DRAW_NONE = 0,
        DRAW_POINT = 1,
        DRAW_SEGMENT = 2,
        DRAW_FREEHAND = 3,
        DRAW_OUTLINE = 4
    };

    CISEventHandler(scene::CViewHost* canvas, scene::CSceneBase* scene);

    using CSceneGeometryDrawEH::handle;
    bool handle(const GUIEventAdapter& ea, GUIActionAdapter& aa, osg::Object* object,
                osg::NodeVisitor* nv) override;

    void onPress(const SStrokePoint& point) override;
    void onDrag(const SStrokePoint& point) override;
    //! Sends the stroke drawn so far.
    void onRelease(const SStrokePoint& point, bool finished) override;
    void beginStroke(const SStrokePoint& point) override;
    void endStroke(const SStrokePoint& point) override;

    void objectChanged(data::CDrawingOptions* options) override;

    //! Leaving the stroke drawing mode sends the stroke being drawn and clears the view.
    void onModeChanged(int mode);

    int getViewCode() const { return m_viewCode; }
    int getDrawingMode() const { return m_drawingMode; }

protected:
    ~CISEventHandler() override;

    int m_drawingMode = DRAW_NONE;
    osg::Vec4f m_color{1.0f, 0.0f, 0.0f, 1.0f};
    float m_width = 1.0f;
    int m_viewCode = 8;
    int m_buttonMask = 0;
    tvk::mod::CSignalConnection m_modeConnection;
};

//! Strokes on the three slices of the 3D view.
class CISScene3DEH : public CISEventHandler
{
public:
    CISScene3DEH(scene::CViewHost* canvas, scene::CSceneOSG* scene);
};

//! Strokes on the slice of the axial view.
class CISSceneXYEH : public CISEventHandler
{
public:
    CISSceneXYEH(scene::CViewHost* canvas, scene::CSceneOSG* scene);
};

//! Strokes on the slice of the coronal view.
class CISSceneXZEH : public CISEventHandler
{
public:
    CISSceneXZEH(scene::CViewHost* canvas, scene::CSceneOSG* scene);
};

//! Strokes on the slice of the sagittal view.
class CISSceneYZEH : public CISEventHandler
{
public:
    CISSceneYZEH(scene::CViewHost* canvas, scene::CSceneOSG* scene);
};

}  // namespace osgGA
