#pragma once

#include <osg/Camera>
#include <osg/Matrixd>
#include <osg/NodeVisitor>

namespace scene
{
//! Walks from a node up to the root and records the matrices of the path between
//! them: local-to-world, world-to-local and, with the view matrix of the camera met
//! on the way, eye-to-local and local-to-eye. Cameras in the path are ignored when
//! the matrices are formed; a root camera's own view does not count (identity).
//! Only the first path that reaches a root is used.
class CGetNodePathVisitor : public osg::NodeVisitor
{
public:
    CGetNodePathVisitor();

    void apply(osg::Node& node) override;
    void apply(osg::Camera& camera) override;

    //! Whether a root was reached and the matrices are set.
    bool isDone() const { return m_done; }
    const osg::Matrixd& getLocalToWorld() const { return m_localToWorld; }
    const osg::Matrixd& getWorldToLocal() const { return m_worldToLocal; }
    const osg::Matrixd& getEyeToLocal() const { return m_eyeToLocal; }
    const osg::Matrixd& getLocalToEye() const { return m_localToEye; }

private:
    void computeMatrices();

    osg::Matrixd m_view;
    osg::Matrixd m_localToWorld;
    osg::Matrixd m_worldToLocal;
    osg::Matrixd m_eyeToLocal;
    osg::Matrixd m_localToEye;
    bool m_done = false;
};

}  // namespace scene
