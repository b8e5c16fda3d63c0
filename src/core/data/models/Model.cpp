/*
 * Keeps a surface model's mesh pointer with an ownership flag, a visible flag and a colour, and
 * writes them through a serializer as a "Model" block followed by the two mesh blocks. dropMesh is
 * the one place that deletes, and only an owned mesh; createMesh, setMesh and the destructor all
 * go through it.
 */
#include "data/models/Model.h"

#include "data/models/MeshForms.h"
#include "data/storage/StorageIds.h"
#include "mesh/MCTriS.h"
#include "module/Compressor.h"
#include "module/Serializer.h"

#include <memory>

namespace data
{
CModel::~CModel() { dropMesh(); }

void CModel::dropMesh()
{
    if (m_ownsMesh) delete m_mesh;
    m_mesh = nullptr;
    m_ownsMesh = false;
}

void CModel::createMesh()
{
    // The new mesh is made before the old one is dropped, so a failed allocation leaves the model
    // with its old mesh.
    auto* mesh = new mshk::MCTriS;
    dropMesh();
    m_mesh = mesh;
    m_ownsMesh = true;
}

void CModel::clear()
{
    m_visible = false;
    createMesh();
}

void CModel::update(const CEntryChanges& changes)
{
    if (changes.hasChanged(Storage::PatientData) && !changes.checkFlagsAll(4)) clear();
}

bool CModel::hasData() const { return m_mesh && m_mesh->getCount() > 0; }

namespace
{
constexpr const char* MODEL_BLOCK = "Model";
}  // namespace

void CModel::serialize(tSerializer& s) const
{
    s.beginWrite(MODEL_BLOCK, tvk::mod::Compression::ZLIB, 4096);
    s.writeBool(m_visible);
    s.writeFloat(m_color.r);
    s.writeFloat(m_color.g);
    s.writeFloat(m_color.b);
    s.writeFloat(m_color.a);
    s.endWrite();
    if (m_mesh)
    {
        writeMeshBlocks(s, *m_mesh);
    }
    else
    {
        mshk::MCTriS empty;
        writeMeshBlocks(s, empty);
    }
}

void CModel::deserialize(tSerializer& s)
{
    s.beginRead(MODEL_BLOCK);
    // Read into locals: the members are assigned only after readMeshBlocks succeeds, so a throw
    // leaves visibility and colour untouched.
    const bool visible = s.readBool();
    CColor4f color;
    color.r = s.readFloat();
    color.g = s.readFloat();
    color.b = s.readFloat();
    color.a = s.readFloat();
    s.endRead();
    if (m_mesh)
    {
        readMeshBlocks(s, *m_mesh);
    }
    else
    {
        // unique_ptr deletes the new mesh if the read throws; the model takes it only after a
        // successful read.
        auto mesh = std::make_unique<mshk::MCTriS>();
        readMeshBlocks(s, *mesh);
        setMesh(mesh.release(), true);
    }
    m_visible = visible;
    m_color = color;
}

void CModel::setMesh(mshk::MCTriS* mesh, bool own)
{
    // The same pointer only changes the flag; dropping first would delete the mesh being set.
    if (mesh == m_mesh)
    {
        m_ownsMesh = own;
        return;
    }
    dropMesh();
    m_mesh = mesh;
    m_ownsMesh = own;
}

}  // namespace data
