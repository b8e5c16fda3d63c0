/*
 * Registers the four model entries with a storable factory, gives them their starting colours and
 * connects its setters and queries to global signals so other parts can reach the models by id.
 * Each connection leaves a closure in m_disconnect that the destructor calls, so no signal calls
 * into a destroyed manager. Every handler checks the id range and fetches the entry from storage;
 * the setters then invalidate it with a flag telling listeners whether the mesh changed or only
 * the appearance.
 */
#include "data/models/ModelManager.h"

#include "data/document/EntryTable.h"
#include "data/document/GlobalSignals.h"
#include "data/models/Model.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"

namespace data
{
namespace
{
// Flags passed to invalidate: 8 for a colour or visibility change, 0 for a new mesh.
constexpr int APPEARANCE_CHANGE = FLAG_MODEL_APPEARANCE_ONLY;
constexpr int MESH_CHANGE = 0;

// The closure holds the signal instance and the connection by value, so it stays usable after
// connectTo returns.
template <class TSignal, class TMember>
std::function<void()> connectTo(CModelManager* manager, TMember member)
{
    auto* signal = TSignal::getInstance();
    const tvk::mod::CSignalConnection c = signal->connect(manager, member);
    return [signal, c] { signal->disconnect(c); };
}
}  // namespace

CModelManager::CModelManager(CDataStorage* storage, CStorableFactory* factory)
{
    // Only a non-null storage replaces m_storage.
    if (storage) m_storage = storage;
    connectSignals();
    // The ids must be registered before the getEntry and setModelColor calls below ask storage for
    // these entries.
    CStorableFactory& registry = factory ? *factory : *CStorableFactory::getInstance();
    for (int id = Storage::Model1; id <= Storage::Model4; ++id)
        registry.registerEntry(id, &CObjectHolder<CModel>::create,
                               Storage::getTableDependencies(id));
    m_storage->getEntry(Storage::Model1, ENTRY_READ);
    setModelColor(Storage::Model1, 1, 1, 1, 1);
    setModelColor(Storage::Model2, 1, 0, 0, 1);
    setModelColor(Storage::Model3, 1, 0, 0, 1);
    setModelColor(Storage::Model4, 0, 0, 1, 1);
}

CModelManager::~CModelManager()
{
    for (auto& disconnect : m_disconnect) disconnect();
}

void CModelManager::connectSignals()
{
    using tSetColor = void (CModelManager::*)(int, const CColor4f&);
    m_disconnect.push_back(connectTo<SetModelMeshSignal>(this, &CModelManager::setModelMesh));
    // The cast picks the CColor4f overload, since setModelColor is overloaded with the four-float
    // version.
    m_disconnect.push_back(connectTo<SetModelColorSignal>(
        this, static_cast<tSetColor>(&CModelManager::setModelColor)));
    m_disconnect.push_back(connectTo<ShowModelSignal>(this, &CModelManager::setModelVisibility));
    m_disconnect.push_back(connectTo<GetModelColorSignal>(this, &CModelManager::getModelColor));
    m_disconnect.push_back(connectTo<IsModelShownSignal>(this, &CModelManager::isModelShown));
}

bool CModelManager::isModelId(int id) { return id >= Storage::Model1 && id <= Storage::Model4; }

void CModelManager::setModelMesh(int id, mshk::MCTriS* mesh)
{
    if (!isModelId(id) || !mesh) return;
    CObjectPtr<CModel> model(m_storage->getEntry(id, ENTRY_CREATE));
    // own = true: the model deletes this mesh when it is replaced or destroyed, so the sender must
    // not delete it.
    model->setMesh(mesh, true);
    m_storage->invalidate(model.getEntry(), MESH_CHANGE);
}

void CModelManager::setModelColor(int id, const CColor4f& color)
{
    if (!isModelId(id)) return;
    CObjectPtr<CModel> model(m_storage->getEntry(id, ENTRY_CREATE));
    model->setColor(color);
    m_storage->invalidate(model.getEntry(), APPEARANCE_CHANGE);
}

void CModelManager::setModelVisibility(int id, bool visible)
{
    if (!isModelId(id)) return;
    CObjectPtr<CModel> model(m_storage->getEntry(id, ENTRY_CREATE));
    model->setVisible(visible);
    m_storage->invalidate(model.getEntry(), APPEARANCE_CHANGE);
}

CColor4f CModelManager::getModelColor(int id)
{
    // An id outside 801..804 answers a default-constructed colour.
    if (!isModelId(id)) return CColor4f();
    CObjectPtr<CModel> model(m_storage->getEntry(id, ENTRY_READ));
    return model->getColor();
}

bool CModelManager::isModelShown(int id)
{
    if (!isModelId(id)) return false;
    CObjectPtr<CModel> model(m_storage->getEntry(id, ENTRY_CREATE));
    return model->isVisible();
}

}  // namespace data
