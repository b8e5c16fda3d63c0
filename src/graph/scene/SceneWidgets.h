#pragma once

#include "graph/scene/ModelVisualizer.h"
#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/ViewHost.h"
#include "graph/scene/WidgetOverlay.h"

#include "data/volume/DensityData.h"
#include "data/models/PreviewModel.h"
#include "data/document/SmallObjects.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/observer_ptr>
#include <osgWidget/Box>
#include <osgWidget/Label>

#include <string>

namespace scene
{
//! Which overlay windows a scene shows, and what its orientation box draws.
enum EWidgetOptions : int
{
    WIDGET_INFO = 0x01,
    WIDGET_ORIENTATION = 0x02,
    WIDGET_RULER = 0x04,
    WIDGET_LETTER_L = 0x08,
    WIDGET_LETTER_P = 0x10,
    WIDGET_LETTER_S = 0x20,
    //! The orientation box turns with the camera on every update.
    WIDGET_FOLLOW_CAMERA = 0x40,
};

//! The patient information box at the top left: modality and name, patient id,
//! creation date and time. Follows entries 559 and 101.
class CSceneInfoWidget : public osgWidget::Box,
                         public CMultiObjectObserverOSG<data::CSceneWidgetParameters,
                                                        data::CDensityData, scene::CViewHost>
{
public:
    explicit CSceneInfoWidget(scene::CViewHost* canvas);

    void updateFromStorage(int which) override;
    //! Keeps the box at the top left, 15 pixels in from the corner.
    void update() override;

    //! The three lines, top first.
    std::string getLine(int i) const;

protected:
    ~CSceneInfoWidget() override;

private:
    static osgWidget::Label* makeLabel(const std::string& text, const osgWidget::Color& colour);

    osg::ref_ptr<osgWidget::Label> m_lines[3];
};

//! The orientation box at the bottom left: three coloured axes, the letters the
//! options ask for and a small preview surface of the patient, turned like the
//! camera.
class CSceneOrientationWidget : public osgWidget::Box,
                                public CObjectObserverOSG<data::CPreviewModel, scene::CViewHost>
{
public:
    //! Turns the box with the camera when the options ask for it.
    class COrientationUpdateCallback : public osg::NodeCallback
    {
    public:
        void operator()(osg::Node* node, osg::NodeVisitor* nv) override;
    };

    CSceneOrientationWidget(scene::CViewHost* canvas, int width, int height,
                            const osg::Matrix& initialMatrix, int options);

    void updateFromStorage() override;

    //! Sets the turning transform to the rotation of the camera's view.
    void followCamera();

    int getOptions() const { return m_options; }
    osg::MatrixTransform* getTurningTransform() const { return m_turning.get(); }
    osg::Group* getLettersGroup() const { return m_letters.get(); }
    osg::Group* getAxesGroup() const { return m_axes.get(); }
    //! The letters shown, in the order x, y, z axis ("LPS" for all three).
    std::string getLetters() const;

    static osg::MatrixTransform* makeAxisLine(const osg::Vec3& from, const osg::Vec3& to,
                                              const osg::Vec4& colour);
    static osg::MatrixTransform* makeTextNode(const std::string& text, const osg::Vec3& position,
                                              const std::string& fontFile, float size,
                                              const osg::Vec4& colour, const osg::Vec4& backdrop);

protected:
    ~CSceneOrientationWidget() override = default;

private:
    void buildAxes();
    void fitAxes(osg::Group* group);

    osg::ref_ptr<osg::MatrixTransform> m_turning;
    osg::ref_ptr<osg::MatrixTransform> m_centring;
    osg::ref_ptr<osg::MatrixTransform> m_fitting;
    int m_options;
    // Watched only: the viewer owns the scene that holds this window.
    osg::observer_ptr<osgViewer::Viewer> m_viewer;
    osg::ref_ptr<osg::CAnyModelVisualizer<data::CPreviewModel>> m_preview;
    osg::ref_ptr<osg::Group> m_axes;
    osg::ref_ptr<osg::Group> m_letters;
};

//! The vertical millimetre scale at the right edge: its tick spacing is the power of
//! ten of millimetres that puts ticks about 3 to 32 pixels apart at the current zoom.
class CRulerWidget : public osgWidget::Box, public CPositionedWindow
{
public:
    //! Recomputes the scale and places the window on every update traversal.
    class CRulerUpdateCallback : public osg::NodeCallback
    {
    public:
        void operator()(osg::Node* node, osg::NodeVisitor* nv) override;
    };

    CRulerWidget(scene::CViewHost* canvas, int width, int height);

    //! World millimetres of one pixel step along x and y at mid depth; false without a viewer.
    bool computePixelSize(double& horizontal, double& vertical) const;
    //! Chooses the tick spacing from the current zoom; false without a viewer.
    bool computeScale();
    //! Tick spacing and pixels per tick for pixels of mmPerPixel millimetres.
    static void scaleFor(double mmPerPixel, float& tickSpacing, float& pixelsPerTick);
    //! The label of a tick spacing: "10mm", "1mm", "0.1mm".
    static std::string labelFor(float tickSpacing);

    void updateLabel();
    void layoutScale(int windowWidth, int windowHeight);
    //! Rebuilds the main line and the ticks: tick width, scale height, pixels per tick.
    //! A scale of no height (a small view) draws nothing.
    void rebuildTicks(int tickWidth, int scaleHeight, float pixelsPerTick);

    void prepare() override;
    void place(int width, int height, int x, int y) override;

    //! Storage entry 550 changed: the 3D camera moved.
    void onManipulatorChanged(data::CStorageEntry* entry);

    float getTickSpacing() const { return m_tickSpacing; }
    float getPixelsPerTick() const { return m_pixelsPerTick; }
    std::string getLabelText() const { return m_label->getLabel(); }
    const osg::Vec3Array* getVertices() const { return m_vertices.get(); }
    const osg::DrawArrays* getPrimitive() const { return m_primitive.get(); }
    osg::MatrixTransform* getScaleTransform() const { return m_scaleTransform.get(); }

protected:
    ~CRulerWidget() override;

private:
    osg::Group* buildScale(const osg::Vec4& lineColour);

    osg::ref_ptr<osgWidget::Label> m_label;
    osg::ref_ptr<osgWidget::Widget> m_scaleArea;
    osg::ref_ptr<osg::MatrixTransform> m_scaleTransform;
    osg::ref_ptr<osg::MatrixTransform> m_scaleHolder;
    // Watched only: the viewer owns the scene that holds this window.
    osg::observer_ptr<osgViewer::Viewer> m_viewer;
    osg::ref_ptr<osg::DrawArrays> m_primitive;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::Geometry> m_geometry;
    scene::CViewHost* m_canvas;
    int m_margin = 8;
    int m_maxTickWidth = 15;
    tvk::mod::CSignalConnection m_manipulatorConnection;
    float m_tickSpacing = 0.0f;
    float m_pixelsPerTick = 0.0f;
};

}  // namespace scene
