#pragma once

#include "data/volume/DensityData.h"
#include "data/implants/Implant.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"

#include <gtest/gtest.h>

namespace data::test
{
//! A storage of its own with the implant slots, entry 1200 and the undo manager.
class ImplantStorage : public ::testing::Test
{
protected:
    ImplantStorage()
    {
        current() = &storage;
        storage.setFactory(&factory);
        // Entry 1200 works on this storage, not on the singleton.
        CStorableFactory::tIdSet slots;
        for (int i = 0; i < Storage::IMPLANT_SLOTS; ++i) slots.insert(Storage::Implant + i);
        factory.registerEntry(Storage::AllImplants, &createAllImplants, slots);
        registerImplantEntries(factory);
        factory.registerEntry(Storage::UndoManager, &CObjectHolder<CUndoManager>::create,
                              {Storage::PatientData});
        factory.registerEntry(Storage::PatientData, &CObjectHolder<CDensityData>::create);
    }
    ~ImplantStorage() override { current() = nullptr; }

    static CDataStorage*& current()
    {
        static CDataStorage* s = nullptr;
        return s;
    }
    static CStorableData* createAllImplants()
    {
        // Made apart: the heap stamp goes to the first object constructed after an allocation.
        auto* all = new CAllImplants(current());
        return new CAllImplantsHolder(all);
    }

    CStorageEntry* entry(int id) { return storage.getEntry(id, ENTRY_READ).entry; }
    CObjectPtr<CImplant> slot(int i)
    {
        return CObjectPtr<CImplant>(storage.getEntry(Storage::Implant + i, ENTRY_READ));
    }

    CStorableFactory factory;
    CDataStorage storage;
};

}  // namespace data::test
