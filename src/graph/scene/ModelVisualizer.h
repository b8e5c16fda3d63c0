#pragma once

#include "graph/scene/ObjectObserverOSG.h"
#include "graph/scene/OnOffNode.h"
#include "graph/scene/TriMesh.h"

#include "data/models/Model.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

namespace osg
{
//! Shows the surface model of one storage entry (a data::CModel or a type derived
//! from it) as a lit, coloured mesh that can be switched on and off. The mesh is
//! rebuilt only when the entry's changes are not all appearance changes (flag 8);
//! colour, transparency and visibility follow every change.
template <class TModel>
class CAnyModelVisualizer : public osg::COnOffNode,
                            public scene::CObjectObserverOSG<TModel, scene::CViewHost>
{
public:
    //! Change flag of a model entry that leaves its mesh alone.
    static constexpr int APPEARANCE_ONLY = 8;

    explicit CAnyModelVisualizer(int entryId) : osg::COnOffNode(true), m_entryId(entryId)
    {
        m_meshNode = new osg::CTriMesh;
        addChild(m_meshNode.get());
        data::CDataStorage* storage = data::CDataStorage::getInstance();
        {
            data::CObjectPtr<TModel> model(storage->getEntry(m_entryId));
            rebuildMesh(*model);
        }
        storage->connect(m_entryId, this);
        this->installUpdateCallback(this);
    }

    int getEntryId() const { return m_entryId; }
    osg::CTriMesh* getMeshNode() const { return m_meshNode.get(); }

    void updateFromStorage() override
    {
        data::CObjectPtr<TModel> model(data::CDataStorage::getInstance()->getEntry(m_entryId));
        if (!this->getChanges().checkFlagsAll(APPEARANCE_ONLY)) rebuildMesh(*model);
        const data::CColor4f& c = model->getColor();
        // Transparency first: the colour's alpha decides the state the colour is drawn with.
        osg::setupModelTransparency(m_meshNode.get(), c.a);
        m_meshNode->setColor(c.r, c.g, c.b, c.a);
        setOn(model->isVisible());
    }

protected:
    ~CAnyModelVisualizer() override = default;

private:
    void rebuildMesh(const TModel& model)
    {
        m_meshNode->update(model.getMesh(), true, true);
        osg::setupModelLighting(m_meshNode.get());
    }

    int m_entryId;
    osg::ref_ptr<osg::CTriMesh> m_meshNode;
};

}  // namespace osg
