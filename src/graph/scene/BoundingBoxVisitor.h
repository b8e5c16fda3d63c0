#pragma once

#include <osg/BoundingBox>
#include <osg/Matrixd>
#include <osg/NodeVisitor>

namespace osg
{
//! Measures the axis-aligned box of a subtree, switched-off children included, with
//! the matrices of the transforms it passes applied.
class CBoundingBoxVisitor : public osg::NodeVisitor
{
public:
    CBoundingBoxVisitor();

    //! The frame in which the visited subtree lies (identity by default).
    void setMatrix(const osg::Matrixd& m) { m_matrix = m; }
    //! Empties the box and goes back to the identity frame.
    void reset() override;
    const osg::BoundingBox& getBoundingBox() const { return m_box; }

    void apply(osg::MatrixTransform& transform) override;
    void apply(osg::Billboard& billboard) override;
    void apply(osg::Geode& geode) override;

protected:
    osg::BoundingBox m_box;
    osg::Matrixd m_matrix;
};

}  // namespace osg
