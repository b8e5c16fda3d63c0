#pragma once

#include "base/Object.h"
#include "data/coloring/Color4.h"
#include "data/storage/EntryFlags.h"
#include "data/storage/StorableData.h"
#include "base/Serializable.h"

namespace mshk
{
class MCTriS;
}

namespace data
{
//! A surface model: a triangle mesh, whether the model owns it, a visible flag
//! and a colour. Held by entries 801 to 804; the preview model derives from it.
class CModel : public tvk::base::CObject, public tvk::mod::CSerializable
{
public:
    CModel() = default;
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;
    ~CModel() override;

    //! A new empty mesh of the model's own; an owned old mesh is deleted, a foreign one left alone.
    void createMesh();
    //! Hides the model and gives it a new empty mesh.
    void clear();
    void reset() { clear(); }
    //! Cleared when the patient data changed, unless every recorded flag carries 4.
    void update(const CEntryChanges& changes);
    //! True when the mesh has at least one triangle.
    bool hasData() const;

    //! Block "Model" (visible, colour; zlib), then the mesh's blocks "MCVerticeS"
    //! and "MCTriS". A missing mesh is written as an empty one.
    void serialize(tSerializer& s) const;
    //! Reads the three blocks; the mesh is refilled in place. A failed read throws
    //! tvk::mod::Serializer::CReadFailed and leaves the model as it was.
    void deserialize(tSerializer& s);

    mshk::MCTriS* getMesh() const { return m_mesh; }
    //! Replaces the mesh; own tells whether the model deletes it.
    void setMesh(mshk::MCTriS* mesh, bool own);
    bool ownsMesh() const { return m_ownsMesh; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    const CColor4f& getColor() const { return m_color; }
    void setColor(const CColor4f& color) { m_color = color; }

protected:
    void dropMesh();

    mshk::MCTriS* m_mesh = nullptr;
    bool m_ownsMesh = false;
    bool m_visible = false;
    CColor4f m_color{1.0f, 1.0f, 1.0f, 1.0f};
};

inline void serialize(tSerializer& s, const CModel& model) { model.serialize(s); }
inline void deserialize(tSerializer& s, CModel& model) { model.deserialize(s); }

}  // namespace data
