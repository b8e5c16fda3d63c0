#pragma once

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Matrixd>
#include <osg/MatrixTransform>
#include <osg/Switch>
#include <osgText/Text>

// What a measurement leaves in a view: a ruler between two points with its length,
// or a dashed ring with a density value. Both are drawn over the slices and never
// culled; their colours, text size and font come from the measurement options
// (entry 556) as they were when the gizmo was made.

namespace scene
{
//! A line with a small cross at each end and its length (millimetres, one decimal)
//! at the middle.
class CRulerGizmo : public osg::Switch
{
public:
    CRulerGizmo();

    //! Places the ends; each cross lies in the plane of its normal.
    void setPoints(const osg::Vec3f& start, const osg::Vec3f& startNormal, const osg::Vec3f& end,
                   const osg::Vec3f& endNormal);

    osg::Vec3f getStart() const { return (*m_vertices)[0]; }
    osg::Vec3f getEnd() const { return (*m_vertices)[1]; }
    osgText::Text* getLabel() const { return m_label.get(); }
    osg::MatrixTransform* getCap(int end) const { return end ? m_endCap.get() : m_startCap.get(); }

protected:
    ~CRulerGizmo() override = default;

private:
    osg::MatrixTransform* makeCap(const osg::Vec4& colour);

    osg::ref_ptr<osg::Geode> m_lineGeode;
    osg::ref_ptr<osg::Geometry> m_line;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::MatrixTransform> m_startCap;
    osg::ref_ptr<osg::MatrixTransform> m_endCap;
    osg::ref_ptr<osgText::Text> m_label;
    osg::Vec4 m_lineColour, m_textColour, m_outlineColour;
};

//! A dashed ring about a point with the measured value beside it.
class CDensityGizmo : public osg::Switch
{
public:
    //! `orientation` turns the label's offset (1.5 radius along each axis) so that it
    //! points up and to the right on the screen.
    CDensityGizmo(double value, double radius, const osg::Vec3f& position, const osg::Vec3f& normal,
                  const osg::Matrixd& orientation);

    osgText::Text* getLabel() const { return m_label.get(); }
    osg::MatrixTransform* getLabelTransform() const { return m_labelTransform.get(); }
    osg::MatrixTransform* getRingTransform() const { return m_ringTransform.get(); }
    osg::Geometry* getRing() const { return m_ring.get(); }

protected:
    ~CDensityGizmo() override = default;

private:
    osg::ref_ptr<osg::Geode> m_ringGeode;
    osg::ref_ptr<osg::Geode> m_labelGeode;
    osg::ref_ptr<osg::Geometry> m_ring;
    osg::ref_ptr<osg::Vec3Array> m_vertices;
    osg::ref_ptr<osg::MatrixTransform> m_ringTransform;
    osg::ref_ptr<osg::MatrixTransform> m_labelTransform;
    osg::ref_ptr<osgText::Text> m_label;
    osg::Vec4 m_ringColour, m_textColour, m_outlineColour;
};

//! The rotation that takes +z to `normal` (none for a zero normal).
osg::Matrixd rotationToNormal(const osg::Vec3f& normal);

}  // namespace scene
