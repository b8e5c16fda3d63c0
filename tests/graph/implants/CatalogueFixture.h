#pragma once

#include "data/implants/Implant.h"
#include "data/implants/ImplantDB.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace implants::test
{
//! The program's storage with the implant entries, its catalogue (entry 1245) read
//! from a hand-made file: a full record, records missing their head or their apex.
class CatalogueFixture : public ::testing::Test
{
public:
    //! Radius 2 (diameter 4), length 10: head 0..1, body 1..8, apex 8..10.
    static constexpr int FULL = 101;
    //! No "lh": the head has no length.
    static constexpr int NO_HEAD = 102;
    //! lh + lb equals the length: the apex has no length.
    static constexpr int NO_APEX = 103;
    //! A second diameter, for a visible change of type.
    static constexpr int WIDE = 201;

    static constexpr const char* XML = R"(<?xml version="1.0"?>
<Catalog>
  <Implants producer="Test" system="Narrow" diameter="4.0">
    <Implant id="101" length="10" lh="1" lb="7" r1="1.0" r2="0.9" r1e="0.95" r3="0.8" r2e="0.85" r4="0.5"/>
    <Implant id="102" length="10" lb="8" r1="1.0" r2="0.9" r3="0.8" r4="0.5"/>
    <Implant id="103" length="8" lh="1" lb="7" r1="1.0" r2="0.9" r3="0.8" r4="0.5"/>
  </Implants>
  <Implants producer="Test" system="Wide" diameter="6.0">
    <Implant id="201" length="12" lh="1.5" lb="8" r1="1.0" r2="0.9" r3="0.8" r4="0.4"/>
  </Implants>
</Catalog>
)";

    static void SetUpTestSuite()
    {
        data::registerImplantEntries(*data::CStorableFactory::getInstance());
        char name[] = "/tmp/ostrada-catalogue-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            std::ofstream out(name);
            out << XML;
        }
        data::CObjectPtr<data::CImplantDB> db(catalogueEntry());
        ASSERT_TRUE(db->parseCatalog(name));
        std::remove(name);
    }

    static data::SEntryRef catalogueEntry()
    {
        return data::CDataStorage::getInstance()->getEntry(data::Storage::ImplantDB);
    }

    //! An implant of a catalogue type with a status.
    static data::CImplant implantOf(int typeId, int status = 0)
    {
        data::CImplant implant;
        data::CImplantTypeDescriptor type;
        {
            data::CObjectPtr<data::CImplantDB> db(catalogueEntry());
            if (const data::SImplantEntry* e = db->findType(typeId)) type = e->descriptor;
        }
        type.typeId = typeId;
        implant.setType(type);
        implant.setSlotId(0);
        implant.setStatus(status);
        return implant;
    }
};

}  // namespace implants::test
