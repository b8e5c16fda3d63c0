/*
 * Registers the model entries Model1 to Model4 with the storable factory and gives each a starting
 * colour. Every colour or visibility change is announced to the storage with the appearance flag
 * rather than as new mesh data.
 */
#include "data/ModelManager.h"

#include "data/EntryTable.h"
#include "data/Model.h"
#include "data/ObjectPtr.h"
#include "data/StorableFactory.h"
#include "data/Storage.h"
#include "data/StorageIds.h"

namespace data
{
namespace
{
// The models' change flag for a new look rather than a new mesh.
constexpr int APPEARANCE_CHANGE = 8;
}  // namespace

CModelManager::CModelManager()
{
    CStorableFactory* factory = CStorableFactory::getInstance();
    for (int id = Storage::Model1; id <= Storage::Model4; ++id)
        factory->registerEntry(id, &CObjectHolder<CModel>::create,
                               Storage::getTableDependencies(id));
    m_storage->getEntry(Storage::Model1, ENTRY_READ);
    // Model1 starts white, Model2 and Model3 start red, and Model4 starts blue, all fully opaque.
    setModelColor(Storage::Model1, CColor4f(1, 1, 1, 1));
    setModelColor(Storage::Model2, CColor4f(1, 0, 0, 1));
    setModelColor(Storage::Model3, CColor4f(1, 0, 0, 1));
    setModelColor(Storage::Model4, CColor4f(0, 0, 1, 1));
}

void CModelManager::setModelColor(int id, const CColor4f& color)
{
    CObjectPtr<CModel> model(m_storage->getEntry(id, ENTRY_CREATE));
    model->setColor(color);
    // The appearance flag marks a change of look only, so the mesh itself is not reported as new.
    m_storage->invalidate(model.getEntry(), APPEARANCE_CHANGE);
}

void CModelManager::setModelVisibility(int id, bool visible)
{
    CObjectPtr<CModel> model(m_storage->getEntry(id, ENTRY_CREATE));
    model->setVisible(visible);
    m_storage->invalidate(model.getEntry(), APPEARANCE_CHANGE);
}

}  // namespace data
