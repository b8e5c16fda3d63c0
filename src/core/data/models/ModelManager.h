#pragma once

#include "data/coloring/Color4.h"
#include "data/storage/StorageInterface.h"

#include <functional>
#include <vector>

namespace mshk
{
class MCTriS;
}

namespace data
{
class CStorableFactory;

//! Invalidation flag of a change of a model's colour or visibility alone: the mesh stays.
constexpr int FLAG_MODEL_APPEARANCE_ONLY = 8;

//! Owner of the surface models of entries 801 to 804: registers them, gives them
//! their colours and answers the model signals 401 to 405 for as long as it lives.
//! Ids outside 801 to 804 are ignored; the queries then answer (0, 0, 0, 0) and false.
class CModelManager : public CStorageInterface
{
public:
    //! Works on the given storage and registers with the given factory; null means
    //! the singletons.
    explicit CModelManager(CDataStorage* storage = nullptr, CStorableFactory* factory = nullptr);
    ~CModelManager() override;
    CModelManager(const CModelManager&) = delete;
    CModelManager& operator=(const CModelManager&) = delete;

    //! Signal 401: the model takes the mesh and owns it; a change of the mesh (flag 0).
    //! A null mesh is ignored.
    void setModelMesh(int id, mshk::MCTriS* mesh);
    //! Signal 402: sets the colour, announced as an appearance change (flag 8).
    void setModelColor(int id, const CColor4f& color);
    void setModelColor(int id, float r, float g, float b, float a)
    {
        setModelColor(id, CColor4f(r, g, b, a));
    }
    //! Signal 403: shows or hides the model, announced as an appearance change (flag 8).
    void setModelVisibility(int id, bool visible);
    //! Signal 404.
    CColor4f getModelColor(int id);
    //! Signal 405.
    bool isModelShown(int id);

    static bool isModelId(int id);

private:
    void connectSignals();

    std::vector<std::function<void()>> m_disconnect;
};

}  // namespace data
