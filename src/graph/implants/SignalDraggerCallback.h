#pragma once

#include "graph/scene/SafeRotation.h"

#include "module/Signal.h"

#include <osg/MatrixTransform>
#include <osgManipulator/Command>
#include <osgManipulator/Dragger>

namespace osgManipulator
{
//! Moves a transform with the motion commands of a dragger and reports each new
//! placement through a toolkit signal, so that the owner can store it.
template <class TTag>
class CSignalDraggerCallback : public DraggerTransformCallback
{
public:
    //! Asked before every command; a true answer takes the command away.
    using TCommandSignal = tvk::mod::CSignal<bool, const MotionCommand&, TTag>;
    //! The transform's matrix at a drag's start and after every applied move.
    using TMotionSignal = tvk::mod::CSignal<bool, const osg::Matrixd&, const MotionCommand&, TTag>;

    explicit CSignalDraggerCallback(osg::MatrixTransform* transform)
        : DraggerTransformCallback(transform)
    {
    }

    bool receive(const MotionCommand& command) override
    {
        if (m_commandSignal.invoke(command, m_tag)) return true;
        osg::ref_ptr<osg::MatrixTransform> transform;
        if (!_transform.lock(transform)) return false;

        switch (command.getStage())
        {
            case MotionCommand::START:
            {
                _startMotionMatrix = transform->getMatrix();
                osg::NodePath path;
                computeNodePathToRoot(*transform, path);
                _localToWorld = osg::computeLocalToWorld(path);
                _worldToLocal = osg::Matrix::inverse(_localToWorld);
                m_motionSignal.invoke(transform->getMatrix(), command, m_tag);
                return true;
            }
            case MotionCommand::MOVE:
            {
                const osg::Matrix localMotion = _localToWorld * command.getWorldToLocal() *
                                                command.getMotionMatrix() *
                                                command.getLocalToWorld() * _worldToLocal;
                const osg::Matrix moved = localMotion * _startMotionMatrix;
                // A broken command must never reach the stored placement.
                if (!scene::isFinite(moved)) return true;
                transform->setMatrix(moved);
                m_motionSignal.invoke(transform->getMatrix(), command, m_tag);
                return true;
            }
            case MotionCommand::FINISH:
                return true;
            default:
                return false;
        }
    }

    TCommandSignal& getCommandSignal() { return m_commandSignal; }
    TMotionSignal& getMotionSignal() { return m_motionSignal; }
    void setTag(TTag tag) { m_tag = tag; }
    TTag getTag() const { return m_tag; }

protected:
    ~CSignalDraggerCallback() override = default;

    TCommandSignal m_commandSignal;
    TMotionSignal m_motionSignal;
    TTag m_tag = TTag();
};

}  // namespace osgManipulator
