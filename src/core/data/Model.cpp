/*
 * Holds one surface mesh together with a flag saying whether the model owns it; an owned mesh is
 * deleted when it is replaced or when the model is destroyed.
 */
#include "data/Model.h"

#include "data/StorageIds.h"
#include "mesh/MCTriS.h"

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
    // The new mesh is allocated before the old one is dropped, so a failed allocation leaves the
    // current mesh in place.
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

void CModel::setMesh(mshk::MCTriS* mesh, bool own)
{
    // Setting the same pointer only changes ownership, because dropping it first would delete the
    // mesh being installed.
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
