#pragma once

#include "base/Object.h"

namespace data
{
class CDataStorage;

//! Base of every class that owns storage entries: keeps the storage and
//! registers entry 1 (the first registration wins).
class CStorageInterface : public tvk::base::CObject
{
public:
    CStorageInterface();
    ~CStorageInterface() override = default;

protected:
    CDataStorage* m_storage;
};

}  // namespace data
