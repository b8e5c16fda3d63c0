/*
 * Builds the three overlay windows of a scene view on osgWidget boxes: a patient information box,
 * an orientation box and a millimetre ruler. Each reads its colours from the scene widget
 * parameters entry while it is built, and the text labels come from one shared helper with the
 * widget font. The information box rewrites its three labels from the patient data. The
 * orientation box nests transforms for centre, initial matrix, camera turn and fit over axes,
 * letters and a preview model. The ruler turns the world size of a pixel into a power-of-ten tick
 * spacing and refills its line geometry in place on manipulator changes and update traversals.
 */
#include "graph/scene/SceneWidgets.h"

#include "graph/scene/SceneFonts.h"
#include "graph/scene/SceneTexts.h"
#include "graph/scene/ViewHost.h"

#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageEntry.h"
#include "data/storage/StorageIds.h"

#include <osg/Geode>
#include <osg/LineWidth>
#include <osgText/Text>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace scene
{
namespace
{
constexpr int INFO_FONT_SIZE = 14;
constexpr int RULER_FONT_SIZE = 16;
// Letter size is in screen pixels, since makeTextNode uses screen-coordinate character sizing.
constexpr int LETTER_SIZE = 24;
//! Gap between the information box and the view's top left corner.
constexpr int INFO_MARGIN = 15;

// Drops the fraction toward zero, so 14.9 becomes 14 and -0.7 becomes 0; the widgets use it to
// turn float sizes into whole pixels.
int trunc(double v) { return static_cast<int>(v); }

osgWidget::Color toWidgetColour(const data::CColor4f& c) { return {c.r, c.g, c.b, c.a}; }

struct SWidgetColours
{
    osgWidget::Color background, text, line;
};

// Reads the storage entry on each call; every caller here is a constructor, so a window's colours
// are fixed when it is built.
SWidgetColours readWidgetColours()
{
    data::CObjectPtr<data::CSceneWidgetParameters> parameters(
        data::CDataStorage::getInstance()->getEntry(data::Storage::SceneWidgetParameters));
    return {toWidgetColour(parameters->getBackgroundColor()),
            toWidgetColour(parameters->getTextColor()), toWidgetColour(parameters->getLineColor())};
}

//! The widgets' texts are UTF-8: the catalogue's and the patient's.
void setLabelText(osgWidget::Label* label, const std::string& text)
{
    // Reading the bytes as UTF-8 keeps accented names and translated texts intact instead of
    // taking each byte as its own character.
    label->setLabel(osgText::String(text, osgText::String::ENCODING_UTF8));
}

osgWidget::Label* makeWidgetLabel(const std::string& text, const osgWidget::Color& colour,
                                  unsigned fontSize)
{
    // Name and text start empty; font, size, colour and text are set afterwards.
    auto* label = new osgWidget::Label("", "");
    label->setFont(findFontFile(WIDGET_FONT));
    label->setFontSize(fontSize);
    label->setFontColor(colour);
    // A fully transparent label background lets the box's own background colour show through.
    label->setColor(0.0f, 0.0f, 0.0f, 0.0f);
    setLabelText(label, text);
    return label;
}

//! Lines drawn over the overlay's widgets: unlit and smooth.
void setLineState(osg::StateSet* state)
{
    state->setAttributeAndModes(new osg::LineWidth(1.0f), osg::StateAttribute::ON);
    // OVERRIDE makes lighting-off win over state set lower in the subgraph, so the lines keep
    // their flat colour.
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    state->setMode(GL_LINE_SMOOTH, osg::StateAttribute::ON);
    state->setMode(GL_POLYGON_SMOOTH, osg::StateAttribute::ON);
}

//! The rotation of the view: the camera manipulator's when there is one, else the camera's.
osg::Matrix viewRotation(osgViewer::Viewer* viewer)
{
    // The manipulator's inverse matrix is the view matrix it drives, so both branches give a view
    // matrix; only its rotation is kept, dropping the translation.
    const osg::Matrixd view = viewer->getCameraManipulator()
                                  ? viewer->getCameraManipulator()->getInverseMatrix()
                                  : viewer->getCamera()->getViewMatrix();
    return osg::Matrix::rotate(view.getRotate());
}
}  // namespace

// ---------------------------------------------------------------- information box

CSceneInfoWidget::CSceneInfoWidget(scene::CViewHost* canvas)
    : osgWidget::Box("InfoBox", osgWidget::Box::VERTICAL, false)
{
    // Watches the widget parameters and patient data entries and installs itself as update
    // callback; the lines start as the "No data" placeholder and two empty lines.
    setCanvas(canvas);
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    storage->connect(data::Storage::SceneWidgetParameters, this);
    storage->connect(data::Storage::PatientData, this);
    installUpdateCallback(this);

    const SWidgetColours colours = readWidgetColours();
    m_lines[0] = makeLabel(sceneText("No data"), colours.text);
    m_lines[1] = makeLabel("", colours.text);
    m_lines[2] = makeLabel("", colours.text);

    attachMoveCallback();
    attachScaleCallback();
    attachRotateCallback();
    // The background uses the colour from the parameters entry read above.
    getBackground()->setColor(colours.background);

    // A vertical box stacks upwards: the first line goes in last to stand on top.
    addWidget(m_lines[2].get());
    addWidget(m_lines[1].get());
    addWidget(m_lines[0].get());
    // Sizes the box to its three labels.
    resize();
}

CSceneInfoWidget::~CSceneInfoWidget() = default;

osgWidget::Label* CSceneInfoWidget::makeLabel(const std::string& text,
                                              const osgWidget::Color& colour)
{
    osgWidget::Label* label = makeWidgetLabel(text, colour, INFO_FONT_SIZE);
    label->setAlignHorizontal(osgWidget::Widget::HA_LEFT);
    return label;
}

void CSceneInfoWidget::updateFromStorage(int)
{
    data::CObjectPtr<data::CDensityData> density(
        data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
    // Without a patient name the modality is dropped too and the first line shows the anonymous
    // text.
    if (density->getPatientName().empty())
        setLabelText(m_lines[0].get(), sceneText("Anonymous patient"));
    else
        setLabelText(m_lines[0].get(), density->getModality() + ", " + density->getPatientName());
    setLabelText(m_lines[1].get(), density->getPatientId());
    // Without a creation date the time is left out as well, so the third line is empty rather than
    // a lone ", time".
    if (density->getCreationDate().empty())
        setLabelText(m_lines[2].get(), "");
    else
        setLabelText(m_lines[2].get(),
                     density->getCreationDate() + ", " + density->getCreationTime());
    // The storage pointer is given up before the layout in resize(), which needs only the labels.
    density.release();
    // New texts change the labels' widths, so the box is resized after every refresh.
    resize();
}

// osgWidget counts y upward from the bottom, so the origin is the box's lower edge: a manager 600
// high and a box 60 high give y 525, which puts the top 15 pixels below the top edge.
void CSceneInfoWidget::update()
{
    // The library's top-left anchor would put the box right into the corner: it
    // stands 15 pixels in from both edges instead.
    if (const osgWidget::WindowManager* manager = getWindowManager())
        setOrigin(INFO_MARGIN, manager->getHeight() - getHeight() - INFO_MARGIN);
    osgWidget::Box::update();
}

std::string CSceneInfoWidget::getLine(int i) const
{
    // Any index outside 0 to 2 gives an empty string instead of reading past the array.
    return i >= 0 && i < 3 ? m_lines[i]->getLabel() : std::string();
}

// ---------------------------------------------------------------- orientation box

CSceneOrientationWidget::CSceneOrientationWidget(scene::CViewHost* canvas, int width, int height,
                                                 const osg::Matrix& initialMatrix, int options)
    : osgWidget::Box("InfoBox", osgWidget::Box::VERTICAL, false),
      m_options(options),
      m_viewer(canvas ? canvas->getViewer() : nullptr)
{
    // The viewer is watched, not owned; without a canvas it stays empty and followCamera does
    // nothing.
    setCanvas(canvas);
    data::CDataStorage::getInstance()->connect(data::Storage::PatientPreviewModel, this);
    installUpdateCallback(this);

    // Transform chain, outermost first: the box centre (integer halves, so 100 by 100 gives 50,
    // 50), the initial orientation, the camera turn set by followCamera, then the fit that centres
    // and scales the axes.
    m_centring = new osg::MatrixTransform(osg::Matrix::translate(width / 2, height / 2, 0));
    osg::ref_ptr<osg::MatrixTransform> initial = new osg::MatrixTransform(initialMatrix);
    m_turning = new osg::MatrixTransform;
    m_fitting = new osg::MatrixTransform;
    m_centring->addChild(initial.get());
    initial->addChild(m_turning.get());
    m_turning->addChild(m_fitting.get());
    addChild(m_centring.get());

    // A transparent placeholder widget gives the box its width and height, because the axes are
    // added as plain scene children, not as widgets.
    osg::ref_ptr<osgWidget::Widget> area =
        new osgWidget::NullWidget("Null", static_cast<osgWidget::point_type>(width),
                                  static_cast<osgWidget::point_type>(height));
    area->setColor(0.0f, 0.0f, 0.0f, 0.0f);
    addWidget(area.get());
    getBackground()->setColor(readWidgetColours().background);
    // Anchored to the bottom left of the window manager.
    setAnchorVertical(osgWidget::Window::VA_BOTTOM);
    setAnchorHorizontal(osgWidget::Window::HA_LEFT);

    // Fitting needs the built axes and the box size, so it comes after addWidget and buildAxes.
    buildAxes();
    fitAxes(m_axes.get());
    addUpdateCallback(new COrientationUpdateCallback);
}

void CSceneOrientationWidget::buildAxes()
{
    // Unit axes from the origin, each of length 1: x red, y green, z blue.
    m_axes = new osg::Group;
    m_letters = new osg::Group;
    const osg::Vec3 origin(0, 0, 0);
    m_axes->addChild(makeAxisLine(origin, osg::Vec3(1, 0, 0), osg::Vec4(1, 0, 0, 1)));
    m_axes->addChild(makeAxisLine(origin, osg::Vec3(0, 1, 0), osg::Vec4(0, 1, 0, 1)));
    m_axes->addChild(makeAxisLine(origin, osg::Vec3(0, 0, 1), osg::Vec4(0, 0, 1, 1)));
    // The preview model joins the axes group, so its size counts in the bound that fitAxes scales
    // to.
    m_preview =
        new osg::CAnyModelVisualizer<data::CPreviewModel>(data::Storage::PatientPreviewModel);
    m_preview->dirtyBound();
    m_axes->addChild(m_preview.get());

    // Letter font and colours come from the density style of the measurement options; the inner
    // block lets go of the storage pointer once the style is copied.
    data::CMeasurementOptions::SStyle style;
    {
        data::CObjectPtr<data::CMeasurementOptions> options(
            data::CDataStorage::getInstance()->getEntry(data::Storage::MeasurementOptions));
        style = options->getDensityStyle();
    }
    const osg::Vec4 text(style.textColor.r, style.textColor.g, style.textColor.b,
                         style.textColor.a);
    const osg::Vec4 backdrop(style.backdropColor.r, style.backdropColor.g, style.backdropColor.b,
                             style.backdropColor.a);
    // Each letter sits at the tip of its unit axis and is made only when its bit is in the
    // options, so flags 8 and 32 give "LS".
    const struct
    {
        int bit;
        const char* letter;
        osg::Vec3 at;
    } letters[] = {{WIDGET_LETTER_L, "L", {1, 0, 0}},
                   {WIDGET_LETTER_P, "P", {0, 1, 0}},
                   {WIDGET_LETTER_S, "S", {0, 0, 1}}};
    for (const auto& l : letters)
        if (m_options & l.bit)
            m_letters->addChild(
                makeTextNode(l.letter, l.at, style.fontFile, LETTER_SIZE, text, backdrop));

    // Axes and letters hang under the same fitting transform, so they scale and turn together,
    // though only the axes group's bound sets the scale.
    m_fitting->addChild(m_axes.get());
    m_fitting->addChild(m_letters.get());
}

// Scales the group's bounding sphere to 45 percent of the box's smaller side: a 100 by 100 box and
// radius 1 give a factor of 45, so the unit axes end 45 pixels from the centre. An invalid or
// zero-radius bound leaves the fitting matrix unchanged.
void CSceneOrientationWidget::fitAxes(osg::Group* group)
{
    if (!group) return;
    const osg::BoundingSphere bound = group->getBound();
    if (!bound.valid() || bound.radius() <= 0.0f) return;
    const double scale = std::min(getWidth(), getHeight()) * 0.45 / bound.radius();
    // OSG multiplies points on the left, so the sphere centre moves to the origin first and the
    // scale follows.
    m_fitting->setMatrix(osg::Matrix::translate(-bound.center()) *
                         osg::Matrix::scale(scale, scale, scale));
}

// Draws a line along x from 0 to the length, then turns x onto the direction, so one routine
// serves every axis.
osg::MatrixTransform* CSceneOrientationWidget::makeAxisLine(const osg::Vec3& from,
                                                            const osg::Vec3& to,
                                                            const osg::Vec4& colour)
{
    osg::Vec3 direction = to - from;
    const float length = direction.length();
    direction.normalize();
    auto* transform = new osg::MatrixTransform(osg::Matrix::rotate(osg::Vec3(1, 0, 0), direction));
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(0, 0, 0));
    vertices->push_back(osg::Vec3(length, 0, 0));
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(colour);
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    setLineState(geode->getOrCreateStateSet());
    transform->addChild(geode.get());
    return transform;
}

// Places the text at the position in the turned frame, but sized in screen pixels and always
// facing the screen, so letters stay readable at any fit scale or turn; the outline backdrop keeps
// them visible over the preview model.
osg::MatrixTransform* CSceneOrientationWidget::makeTextNode(const std::string& text,
                                                            const osg::Vec3& position,
                                                            const std::string& fontFile, float size,
                                                            const osg::Vec4& colour,
                                                            const osg::Vec4& backdrop)
{
    auto* transform = new osg::MatrixTransform(osg::Matrix::translate(position));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setAttributeAndModes(new osg::LineWidth(1.0f),
                                osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    state->setMode(GL_LINE_SMOOTH, osg::StateAttribute::ON);
    osg::ref_ptr<osgText::Text> label = new osgText::Text;
    label->setFont(findFontFile(fontFile));
    label->setAutoRotateToScreen(true);
    label->setCharacterSizeMode(osgText::Text::SCREEN_COORDS);
    label->setCharacterSize(size);
    label->setFontResolution(20, 20);
    label->setColor(colour);
    label->setBackdropType(osgText::Text::OUTLINE);
    label->setBackdropColor(backdrop);
    label->setText(text);
    geode->addDrawable(label.get());
    transform->addChild(geode.get());
    return transform;
}

// Relies on the layout makeTextNode builds, with the geode as the transform's child 0 and the text
// as drawable 0; a child that is not a group, has no geode there or holds no text adds nothing.
std::string CSceneOrientationWidget::getLetters() const
{
    std::string letters;
    for (unsigned i = 0; i < m_letters->getNumChildren(); ++i)
    {
        auto* transform = m_letters->getChild(i)->asGroup();
        auto* geode = transform ? transform->getChild(0)->asGeode() : nullptr;
        auto* text = geode ? dynamic_cast<osgText::Text*>(geode->getDrawable(0)) : nullptr;
        if (text) letters += text->getText().createUTF8EncodedString();
    }
    return letters;
}

// Does nothing once the viewer is gone; otherwise the turn becomes the view's current rotation.
void CSceneOrientationWidget::followCamera()
{
    osg::ref_ptr<osgViewer::Viewer> viewer;
    if (m_viewer.lock(viewer)) m_turning->setMatrix(viewRotation(viewer.get()));
}

void CSceneOrientationWidget::COrientationUpdateCallback::operator()(osg::Node* node,
                                                                     osg::NodeVisitor* nv)
{
    auto* box = dynamic_cast<CSceneOrientationWidget*>(node);
    // Without the follow flag the turn stays as last set; traverse still visits the box's
    // children.
    if (box && (box->getOptions() & WIDGET_FOLLOW_CAMERA)) box->followCamera();
    traverse(node, nv);
}

// Re-turns the box to the view and asks for a redraw only while both the canvas and the viewer
// exist.
void CSceneOrientationWidget::updateFromStorage()
{
    followCamera();
    if (m_canvas && m_viewer.valid()) m_canvas->requestRedraw();
}

// ---------------------------------------------------------------- ruler

CRulerWidget::CRulerWidget(scene::CViewHost* canvas, int width, int height)
    : osgWidget::Box("RulerBox", osgWidget::Box::VERTICAL, false),
      m_viewer(canvas ? canvas->getViewer() : nullptr),
      m_canvas(canvas)
{
    // The label first shows the unit placeholder; its height, padding included, decides how much
    // of the window height the scale area gets.
    const SWidgetColours colours = readWidgetColours();
    m_label = makeWidgetLabel(sceneText("[mm]"), colours.text, RULER_FONT_SIZE);
    addWidget(m_label.get());
    const int labelHeight = trunc(m_label->getHeight() + m_label->getPadVertical());

    // With width 60, height 400, margin 8 and tick width 15 the scale starts 45 pixels in; a 20
    // pixel label gives a vertical offset of (8 + 400 + 20) / 2 = 214 in integer division.
    // layoutScale later replaces these values.
    m_scaleTransform = new osg::MatrixTransform(
        osg::Matrix::translate(width - m_maxTickWidth, (m_margin + height + labelHeight) / 2, 0));
    m_scaleHolder = new osg::MatrixTransform;

    // Reserves room for the ticks, at most 15 pixels wide, below the label.
    m_scaleArea =
        new osgWidget::NullWidget("RulerScene", static_cast<osgWidget::point_type>(m_maxTickWidth),
                                  static_cast<osgWidget::point_type>(height - labelHeight));
    m_scaleArea->setColor(0.0f, 0.0f, 0.0f, 0.0f);
    m_scaleArea->setAlignVertical(osgWidget::Widget::VA_TOP);
    m_scaleArea->setAlignHorizontal(osgWidget::Widget::HA_RIGHT);
    addWidget(m_scaleArea.get());

    setOrigin(-(width / 2), -(height / 2));
    getBackground()->setColor(colours.background);

    // Fixed pixel width and full view height; placed at the view's right edge and vertical middle,
    // then shifted back by its own width and half its height so it stands inside the right edge.
    setSizeModes(PIXELS, static_cast<float>(width), VIEW_PERCENT, 100.0f);
    setPositionModes(VIEW_PERCENT, 100.0f, VIEW_PERCENT, 50.0f);
    setOffsetModes(OWN_PERCENT, -100.0f, OWN_PERCENT, -50.0f);

    // buildScale keeps the vertex array and primitive as members so rebuildTicks can refill them
    // in place.
    m_scaleHolder->addChild(buildScale(colours.line));
    m_scaleTransform->addChild(m_scaleHolder.get());
    addChild(m_scaleTransform.get());
    addUpdateCallback(new CRulerUpdateCallback);

    // Manipulator changes reach onManipulatorChanged through this connection; the destructor
    // disconnects it so the signal never calls a destroyed ruler.
    m_manipulatorConnection = data::CDataStorage::getInstance()
                                  ->getEntry(data::Storage::SceneManipulator)
                                  .entry->getSignal()
                                  .connect(this, &CRulerWidget::onManipulatorChanged);
}

CRulerWidget::~CRulerWidget()
{
    data::CDataStorage::getInstance()
        ->getEntry(data::Storage::SceneManipulator)
        .entry->getSignal()
        .disconnect(m_manipulatorConnection);
}

// Starts with no vertices and a count of zero, so nothing is drawn until rebuildTicks fills the
// arrays.
osg::Group* CRulerWidget::buildScale(const osg::Vec4& lineColour)
{
    m_vertices = new osg::Vec3Array;
    m_primitive = new osg::DrawArrays(GL_LINES, 0, 0);
    m_geometry = new osg::Geometry;
    m_geometry->setVertexArray(m_vertices.get());
    m_geometry->addPrimitiveSet(m_primitive.get());
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(lineColour);
    m_geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(m_geometry.get());
    setLineState(geode->getOrCreateStateSet());
    auto* group = new osg::Group;
    group->addChild(geode.get());
    return group;
}

// Maps two window points, one pixel apart on x and on y from a base point at window depth 0.5,
// into world space; their distances from the base are the world size of one pixel on each axis.
// Without a viewer or viewport it returns false and leaves the outputs untouched.
bool CRulerWidget::computePixelSize(double& horizontal, double& vertical) const
{
    osg::ref_ptr<osgViewer::Viewer> viewer;
    if (!m_viewer.lock(viewer)) return false;
    const osg::Camera* camera = viewer->getCamera();
    if (!camera->getViewport()) return false;
    // With OSG's row vectors the leftmost matrix applies first: window to clip space, clip to eye
    // space, eye to world.
    const osg::Matrixd toWorld =
        osg::Matrixd::inverse(camera->getViewport()->computeWindowMatrix()) *
        osg::Matrixd::inverse(camera->getProjectionMatrix()) * camera->getInverseViewMatrix();
    const osg::Vec3d p0 = osg::Vec3d(0, 0, 0.5) * toWorld;
    horizontal = (osg::Vec3d(1, 0, 0.5) * toWorld - p0).length();
    vertical = (osg::Vec3d(0, 1, 0.5) * toWorld - p0).length();
    return true;
}

// Rounds log10 of ten pixels' size to a whole power. At 0.25 mm per pixel log10(2.5) is 0.398, so
// e is 0, spacing 1 mm and ticks 4 pixels apart. At 0.02, log10(0.2) is -0.699, so e is -1,
// spacing 0.1 mm and ticks 5 pixels apart.
void CRulerWidget::scaleFor(double mmPerPixel, float& tickSpacing, float& pixelsPerTick)
{
    const double l = std::log10(10.0 * mmPerPixel);
    // Halves round away from zero.
    const int e = static_cast<int>(l > 0 ? l + 0.5 : l - 0.5);
    const double spacing = std::pow(10.0, e);
    tickSpacing = static_cast<float>(spacing);
    pixelsPerTick = static_cast<float>(spacing / mmPerPixel);
}

// Six significant digits in the default format hide float noise and trailing zeros: 0.1f prints
// "0.1" and 10 prints "10".
std::string CRulerWidget::labelFor(float tickSpacing)
{
    std::ostringstream text;
    text << std::setprecision(6) << tickSpacing << "mm";
    return text.str();
}

// The scale runs up and down the view, so only the vertical pixel size counts.
bool CRulerWidget::computeScale()
{
    double horizontal = 0, vertical = 0;
    if (!computePixelSize(horizontal, vertical)) return false;
    // A degenerate camera (no size yet) keeps the last scale.
    if (!(vertical > 0.0) || !std::isfinite(vertical)) return false;
    // Writes the spacing and pixels per tick that updateLabel and rebuildTicks read.
    scaleFor(vertical, m_tickSpacing, m_pixelsPerTick);
    return true;
}

void CRulerWidget::updateLabel()
{
    // Until a scale is known the label keeps its unit placeholder.
    if (m_tickSpacing <= 0.0f) return;
    // After the text changes the label is sized to it, and prepare() reads that width for the
    // window.
    m_label->setLabel(labelFor(m_tickSpacing));
    const osgWidget::XYCoord size = m_label->getTextSize();
    m_label->setSize(size.x(), size.y());
}

// A window 400 high with a 20 pixel label places the scale at y (8 + 400 + 20) / 2 + 0.5 = 214.5,
// gives the area 380 pixels and leaves 380 - 16 = 364 for the ticks.
void CRulerWidget::layoutScale(int windowWidth, int windowHeight)
{
    const int labelWidth = trunc(m_label->getWidth());
    const int labelHeight = trunc(m_label->getHeight());
    // The area's width is read before it is reset to the label width below, and the tick width
    // never exceeds 15.
    const int tickWidth = std::min(trunc(m_scaleArea->getWidth()), m_maxTickWidth);
    // Half a pixel more puts the one-pixel lines on pixel centres: on a pixel edge
    // the smoothed lines smear into two half-bright columns.
    m_scaleTransform->setMatrix(osg::Matrix::translate(
        windowWidth - tickWidth - 1 + 0.5, (m_margin + windowHeight + labelHeight) / 2 + 0.5, 0));
    // Clamped at zero so a window lower than the label gets an empty area instead of a negative
    // height.
    m_scaleArea->setHeight(
        static_cast<osgWidget::point_type>(std::max(windowHeight - labelHeight, 0)));
    m_scaleArea->setWidth(static_cast<osgWidget::point_type>(labelWidth));
    rebuildTicks(tickWidth, trunc(m_scaleArea->getHeight()) - 2 * m_margin, m_pixelsPerTick);
}

// The main line runs at x equal to the tick width, from minus half to plus half the scale height;
// ticks start at the top and step down by pixelsPerTick, as many as whole steps fit. Height 364 at
// 20 pixels per tick gives 18 ticks, the first and eleventh full width, and 2 + 2 × 18 = 38
// vertices.
void CRulerWidget::rebuildTicks(int tickWidth, int scaleHeight, float pixelsPerTick)
{
    m_vertices->clear();
    m_primitive->setCount(0);
    // A view lower than the margins leaves no room for a scale: draw none rather
    // than a primitive of negative size.
    if (scaleHeight > 0)
    {
        const float t = static_cast<float>(tickWidth);
        const float half = static_cast<float>(scaleHeight) / 2.0f;
        m_vertices->push_back(osg::Vec3(t, -half, 0));
        m_vertices->push_back(osg::Vec3(t, half, 0));
        // With no scale yet (zero pixels per tick) only the main line is drawn.
        const int ticks = pixelsPerTick > 0.0f
                              ? static_cast<int>(static_cast<float>(scaleHeight) / pixelsPerTick)
                              : 0;
        float y = half;
        for (int i = 0; i < ticks; ++i)
        {
            // Every tenth tick, starting with the top one, runs the full width.
            const float x0 = i % 10 == 0 ? 0.0f : t / 2.0f;
            m_vertices->push_back(osg::Vec3(t, y, 0));
            m_vertices->push_back(osg::Vec3(x0, y, 0));
            y -= pixelsPerTick;
        }
        // The draw count follows the vertices, two per line.
        m_primitive->setCount(static_cast<GLsizei>(m_vertices->size()));
    }
    // The arrays change in place, so they are marked dirty and the display list and bound rebuilt;
    // otherwise the renderer could keep the old geometry.
    m_vertices->dirty();
    m_primitive->dirty();
    m_geometry->dirtyDisplayList();
    m_geometry->dirtyBound();
}

// The window's width follows the label in whole pixels, with a fixed height of 100.
void CRulerWidget::prepare()
{
    updateLabel();
    m_width = static_cast<float>(trunc(m_label->getWidth()));
    m_height = 100.0f;
}

// Lays out the scale for the given size, moves the window, then has the manager resize every
// window after the change.
void CRulerWidget::place(int width, int height, int x, int y)
{
    layoutScale(width, height);
    setOrigin(x, y);
    resize();
    if (osgWidget::WindowManager* manager = getWindowManager()) manager->resizeAllWindows();
}

// If computeScale fails the previous spacing stays; the label and ticks are still laid out again
// for the window's current size.
void CRulerWidget::onManipulatorChanged(data::CStorageEntry*)
{
    computeScale();
    updateLabel();
    layoutScale(trunc(getWidth()), trunc(getHeight()));
}

// Only a successful scale passes the manager's size on; with a missing or degenerate camera the
// ruler stays as it was, and traverse still visits its children.
void CRulerWidget::CRulerUpdateCallback::operator()(osg::Node* node, osg::NodeVisitor* nv)
{
    auto* ruler = dynamic_cast<CRulerWidget*>(node);
    if (ruler && ruler->computeScale())
        if (osgWidget::WindowManager* manager = ruler->getWindowManager())
            ruler->onViewSizeChanged(trunc(manager->getWidth()), trunc(manager->getHeight()));
    traverse(node, nv);
}

}  // namespace scene
