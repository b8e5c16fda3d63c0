#pragma once

#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/ViewHost.h"

#include "data/implants/Implant.h"
#include "module/Signal.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/Vec3f>
#include <osg/Vec4f>
#include <osgText/Text>

#include <string>

namespace osg
{
//! Marks a node as a label of the scene.
class CLabelBase
{
};

//! A screen-facing text: the label keeps text, colours, backdrop, size and position
//! so its text drawable can be rebuilt at any time. The owner sets them and calls
//! rebuild(); the font comes from the measurement options (entry 556).
class CTextLabel : public CLabelBase, public osg::Geode
{
public:
    CTextLabel() = default;

    //! Where the text is anchored, in the coordinates of the label's parent.
    virtual void setPosition(const osg::Vec3f& position);
    const osg::Vec3f& getPosition() const { return m_position; }

    //! Replaces the text drawable by a new one made from the settings.
    void rebuild();
    //! A new text drawable from the settings, anchored at the label's origin.
    osgText::Text* createText() const;

    void setText(const std::string& text) { m_text = text; }
    const std::string& getText() const { return m_text; }
    void setTextColor(const osg::Vec4f& c) { m_textColor = c; }
    const osg::Vec4f& getTextColor() const { return m_textColor; }
    void setBackdropColor(const osg::Vec4f& c) { m_backdropColor = c; }
    const osg::Vec4f& getBackdropColor() const { return m_backdropColor; }
    void setBackdropType(osgText::Text::BackdropType t) { m_backdropType = t; }
    osgText::Text::BackdropType getBackdropType() const { return m_backdropType; }
    //! In screen pixels.
    void setCharacterSize(float size) { m_characterSize = size; }
    float getCharacterSize() const { return m_characterSize; }
    void setAxisAlignment(osgText::TextBase::AxisAlignment a) { m_axisAlignment = a; }
    //! The drawable of the last rebuild(); null before.
    osgText::Text* getTextDrawable() const { return m_drawable.get(); }

protected:
    ~CTextLabel() override = default;

private:
    osg::Vec3f m_position{0.0f, 0.0f, 0.0f};
    osg::ref_ptr<osgText::Text> m_drawable;
    osg::Vec4f m_textColor{1.0f, 1.0f, 1.0f, 1.0f};
    osg::Vec4f m_backdropColor{0.0f, 0.0f, 0.0f, 0.0f};
    std::string m_text = "Label";
    osgText::Text::BackdropType m_backdropType = osgText::Text::NONE;
    float m_characterSize = 12.0f;
    osgText::TextBase::AxisAlignment m_axisAlignment = osgText::TextBase::XY_PLANE;
};

//! Holds one label in a HUD node. A text label anchors its text at its own position
//! already, so the placer adds no translation of its own.
class CLabelPlacer : public osg::MatrixTransform
{
public:
    explicit CLabelPlacer(osg::Node* label);
    osg::Node* getLabel() const { return m_label.get(); }

protected:
    ~CLabelPlacer() override = default;

private:
    osg::ref_ptr<osg::Node> m_label;
};

//! Collects labels, each under its own placer.
class CHUDSceneNode : public osg::MatrixTransform
{
public:
    //! Adds a placer holding label; a null label is ignored.
    virtual void addLabel(osg::Node* label);
    //! Called after a label was added; nothing here.
    virtual void labelAdded(CLabelPlacer* /*placer*/) {}

protected:
    ~CHUDSceneNode() override = default;
};

//! Shows the number of every used implant slot at the middle of the implant's axis.
//! Rebuilds its labels when the implant list (entry 1200) changes; the "Show Labels"
//! command (global signal 1216) switches them on and off.
class CImplantLabelsNode : public CHUDSceneNode,
                           public scene::CObjectObserverOSG<data::CAllImplants, scene::CViewHost>
{
public:
    //! hudForm keeps the labels above everything (no depth test).
    CImplantLabelsNode(scene::CViewHost* canvas, bool hudForm, bool shown);

    //! Handler of signal 1216: applies the flag at once.
    void setShowLabels(bool shown);
    bool getShowLabels() const { return m_shown; }

    void updateFromStorage() override;
    virtual void rebuildLabels();
    //! Where an implant's label stands: the middle of its axis.
    virtual osg::Vec3f getLabelPosition(const data::CImplant& implant);

protected:
    ~CImplantLabelsNode() override;

private:
    bool m_shown;
    tvk::mod::CSignalConnection m_showConnection;
};

//! A label for an implant: white text with a black outline, 40 pixels; null for an
//! empty text.
CTextLabel* createImplantLabel(const std::string& text, const osg::Vec3f& position);

}  // namespace osg
