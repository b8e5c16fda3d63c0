#pragma once

#include "data/Color4.h"
#include "data/StorageInterface.h"

namespace data
{
//! Owner of the surface models of entries 801 to 804: registers them and gives
//! them their colours.
class CModelManager : public CStorageInterface
{
public:
    CModelManager();

    //! Sets the colour of model entry id and announces it as an appearance change (flag 8).
    void setModelColor(int id, const CColor4f& color);
    //! Shows or hides model entry id, announced as an appearance change (flag 8).
    void setModelVisibility(int id, bool visible);
};

}  // namespace data
