#pragma once

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/ref_ptr>

#include <string>

namespace data
{
class CImplant;
class CImplantDB;
}  // namespace data

namespace osg
{
//! Base of an implant's body node; its frame is the implant's own (entry point at
//! the origin, axis along +z towards the apex). Does nothing itself.
class CImplantGeometry : public osg::MatrixTransform
{
public:
    virtual void rebuild(const data::CImplant&) {}
    virtual void setStatus(int) {}

protected:
    ~CImplantGeometry() override = default;
};

//! The body of an implant as three coaxial truncated cones (head, body, apex) built
//! from the implant type's catalogue record and coloured by the implant's status.
class CIGComposite : public CImplantGeometry
{
public:
    enum ESection
    {
        HEAD = 0,
        BODY = 1,
        APEX = 2,
        SECTION_COUNT = 3,
    };

    //! The picture drawn on the body and apex, beside the program.
    static constexpr const char* SCREW_IMAGE = "implants/images/screw.bmp";
    //! Segments around the axis of every section.
    static constexpr unsigned int SEGMENTS = 16;

    explicit CIGComposite(const data::CImplant& implant);

    //! Replaces the sections from the catalogue record of the implant's type (entry
    //! 1245); an unknown type leaves the body empty and the catalogue unchanged.
    void rebuild(const data::CImplant& implant) override;
    //! Recolours the sections for status 0, 1 or 2 without rebuilding.
    void setStatus(int status) override;

    osg::Geode* getGeode() { return m_geode.get(); }
    //! The material of a section, or null when the record has no such section.
    osg::Material* getMaterial(int section) { return m_materials[section].get(); }

    static osg::Vec4 headColour(int status);
    static osg::Vec4 bodyColour(int status);

    //! One section from z0 to z1 with radii r0 and r1 and texture s from s0 to s1;
    //! null when the section has no length.
    static osg::ref_ptr<osg::Geometry> buildFrustum(float z0, float z1, float r0, float r1,
                                                    float s0, float s1, unsigned int segments);

protected:
    ~CIGComposite() override = default;

    void rebuildFrom(const data::CImplantDB& catalogue, const data::CImplant& implant);

    osg::ref_ptr<osg::Geode> m_geode;
    osg::ref_ptr<osg::Material> m_materials[SECTION_COUNT];
};

//! The screw picture beside the program, read once; null (logged once) when missing.
osg::Image* getScrewImage();

}  // namespace osg
