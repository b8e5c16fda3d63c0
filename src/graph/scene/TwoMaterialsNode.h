#pragma once

#include <osg/Material>
#include <osg/ShadeModel>
#include <osg/StateSet>
#include <osg/ref_ptr>

#include <utility>

namespace osg
{
//! A dragger that shows it is held by switching from its normal material (index 0)
//! to its held material (index 1) instead of changing a colour. Owners colour both.
template <class TDragger>
class CTwoMaterialsNode : public TDragger
{
public:
    enum
    {
        NORMAL_MATERIAL = 0,
        HELD_MATERIAL = 1,
    };

    template <class... TArgs>
    explicit CTwoMaterialsNode(TArgs&&... args) : TDragger(std::forward<TArgs>(args)...)
    {
        for (auto& m : m_materials)
        {
            m = new osg::Material;
            m->setDataVariance(osg::Object::DYNAMIC);
            m->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.5f, 0.5f, 0.5f, 1.0f));
            m->setSpecular(osg::Material::FRONT_AND_BACK, osg::Vec4(0.9f, 0.9f, 0.9f, 1.0f));
            m->setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(0.1f, 0.1f, 0.1f, 1.0f));
        }
        useMaterial(NORMAL_MATERIAL);
    }

    //! Puts the material of that index (0 or 1) on the node, lit and flat shaded.
    void useMaterial(int index)
    {
        osg::StateSet* ss = this->getOrCreateStateSet();
        ss->setAttributeAndModes(m_materials[index & 1].get(),
                                 osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
        ss->setAttributeAndModes(new osg::ShadeModel(osg::ShadeModel::FLAT),
                                 osg::StateAttribute::ON);
        ss->setMode(GL_LIGHTING, osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    }

    //! The material of that index (0 normal, 1 held).
    osg::Material* getMaterial(int index) { return m_materials[index & 1].get(); }
    const osg::Material* getMaterial(int index) const { return m_materials[index & 1].get(); }

protected:
    ~CTwoMaterialsNode() override = default;

    osg::ref_ptr<osg::Material> m_materials[2];
};

}  // namespace osg
