/*
 * Makes screen-facing text labels and the node that shows implant numbers. A CTextLabel stores its
 * text, colours, backdrop, size and position, and builds its text drawable only when rebuild() is
 * called, so settings go in first and rebuild() comes last. CHUDSceneNode wraps each added label
 * in a CLabelPlacer. CImplantLabelsNode observes the implant list and rebuilds its labels on every
 * change or show toggle, keeping one placer per used slot.
 */
#include "graph/scene/TextLabels.h"

#include "graph/scene/SceneFonts.h"

#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/document/SmallObjects.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"

#include <osgText/Font>

namespace osg
{
namespace
{
constexpr float IMPLANT_LABEL_SIZE = 40.0f;
}

void CTextLabel::setPosition(const osg::Vec3f& position)
{
    m_position = position;
    // The stored position survives later rebuilds; an existing drawable moves at once.
    if (m_drawable.valid()) m_drawable->setPosition(position);
}

void CTextLabel::rebuild()
{
    // Every drawable is removed, so the geode holds exactly one text after a rebuild.
    removeDrawables(0, getNumDrawables());
    m_drawable = createText();
    addDrawable(m_drawable.get());
    // createText anchors the text at the origin; the stored position is applied here.
    m_drawable->setPosition(m_position);
}

osgText::Text* CTextLabel::createText() const
{
    osg::ref_ptr<osgText::Text> text = new osgText::Text;
    std::string fontFile;
    {
        // The options pointer is released at the end of this block, before the font is loaded.
        data::CObjectPtr<data::CMeasurementOptions> options(
            data::CDataStorage::getInstance()->getEntry(data::Storage::MeasurementOptions));
        fontFile = options->getRulerFont();
    }
    // If the font cannot be read, the text keeps osgText's default font.
    if (osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile(scene::findFontFile(fontFile)))
        text->setFont(font.get());
    // In screen coordinates the character size is in pixels, whatever the zoom.
    text->setCharacterSizeMode(osgText::Text::SCREEN_COORDS);
    text->setCharacterSize(m_characterSize);
    text->setText(m_text);
    text->setColor(m_textColor);
    text->setBackdropType(m_backdropType);
    text->setBackdropColor(m_backdropColor);
    text->setAxisAlignment(m_axisAlignment);
    text->setPosition(osg::Vec3(0, 0, 0));
    text->dirtyBound();
    // Computes the bound now, from the finished text.
    text->getBound();
    text->setAutoRotateToScreen(true);
    // release() hands back the raw pointer without deleting, so the caller must take it into a
    // ref_ptr.
    return text.release();
}

CLabelPlacer::CLabelPlacer(osg::Node* label) : m_label(label)
{
    // A null label leaves the placer empty.
    if (m_label.valid()) addChild(m_label.get());
}

void CHUDSceneNode::addLabel(osg::Node* label)
{
    if (!label) return;
    osg::ref_ptr<CLabelPlacer> placer = new CLabelPlacer(label);
    addChild(placer.get());
    // The hook runs only after the placer is already a child.
    labelAdded(placer.get());
}

CImplantLabelsNode::CImplantLabelsNode(scene::CViewHost* canvas, bool hudForm, bool shown)
    : m_shown(shown)
{
    setCanvas(canvas);
    data::CDataStorage::getInstance()->connect(data::Storage::AllImplants, this);
    installUpdateCallback(this);
    if (hudForm)
    {
        // The bin is recorded but inherited, so the labels draw in their parent's bin.
        osg::StateSet* state = getOrCreateStateSet();
        state->setRenderBinDetails(40, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
        state->setRenderBinMode(osg::StateSet::INHERIT_RENDERBIN_DETAILS);
        // Without the depth test, implant geometry cannot hide the labels.
        state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    }
    m_showConnection =
        ShowImplantLabelsSignal::getInstance()->connect(this, &CImplantLabelsNode::setShowLabels);
    // When the node starts out shown, its labels are built at once instead of at the first storage
    // change.
    if (m_shown) rebuildLabels();
}

CImplantLabelsNode::~CImplantLabelsNode()
{
    ShowImplantLabelsSignal::getInstance()->disconnect(m_showConnection);
}

void CImplantLabelsNode::setShowLabels(bool shown)
{
    m_shown = shown;
    // Rebuilds directly, so the toggle shows without waiting for a storage change.
    updateFromStorage();
}

void CImplantLabelsNode::updateFromStorage()
{
    // Every placer is removed even when hidden, so an empty node is how hiding works.
    removeChildren(0, getNumChildren());
    if (m_shown) rebuildLabels();
    if (m_canvas) scene::requestCanvasRedraw(m_canvas);
}

void CImplantLabelsNode::rebuildLabels()
{
    data::CDataStorage* storage = data::CDataStorage::getInstance();
    for (int slot = 0; slot < data::Storage::IMPLANT_SLOTS; ++slot)
    {
        std::string text;
        osg::Vec3f position;
        {
            data::CObjectPtr<data::CImplant> implant(
                storage->getEntry(data::Storage::Implant + slot));
            // Slot id -1 marks an unused slot; continue leaves the block and releases the pointer.
            if (implant->getSlotId() == -1) continue;
            text = implant->getNumberText();
            position = getLabelPosition(*implant);
        }
        // An empty number text yields a null label, which addLabel skips.
        addLabel(createImplantLabel(text, position));
    }
}

osg::Vec3f CImplantLabelsNode::getLabelPosition(const data::CImplant& implant)
{
    osg::Vec3f direction = implant.getDirection();
    // A zero direction stays zero, so the label then sits at the placement's translation.
    if (direction.length() > 0.0f) direction.normalize();
    // For translation (10, 0, 0), direction (0, 0, 2) and length 12: (10, 0, 0) + (0, 0, 1) * 6 =
    // (10, 0, 6).
    return osg::Vec3f(implant.getPlacement().getTrans()) +
           direction * (implant.getType().length * 0.5f);
}

CTextLabel* createImplantLabel(const std::string& text, const osg::Vec3f& position)
{
    if (text.empty()) return nullptr;
    osg::ref_ptr<CTextLabel> label = new CTextLabel;
    label->setText(text);
    label->setPosition(position);
    label->setTextColor(osg::Vec4f(1, 1, 1, 1));
    label->setBackdropType(osgText::Text::OUTLINE);
    label->setBackdropColor(osg::Vec4f(0, 0, 0, 1));
    label->setCharacterSize(IMPLANT_LABEL_SIZE);
    // All settings are in place before the drawable is built.
    label->rebuild();
    return label.release();
}

}  // namespace osg
