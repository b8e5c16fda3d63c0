#pragma once

#include "data/implants/ImplantTypeDescriptor.h"

#include "base/Object.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace data
{
//! One implant system of the catalogue.
struct SImplantFamily
{
    std::string producer;
    std::string system;
    std::string category;
    float diameter = 0.0f;
    std::string image;
    std::vector<int> typeIds; //!< in file order
};

//! One implant type of the catalogue.
struct SImplantEntry
{
    CImplantTypeDescriptor descriptor;
    std::string image;                      //!< picture file name under the implants folder
    const SImplantFamily* family = nullptr; //!< none for the built-in default type
};

//! The implant catalogue read from "implants/catalog.xml".
class CImplantDB : public tvk::base::CObject
{
public:
    using tTypes = std::map<int, SImplantEntry>;
    using tFamilies = std::list<SImplantFamily>;

    CImplantDB() = default;
    // Entries point at their families.
    CImplantDB(const CImplantDB&) = delete;
    CImplantDB& operator=(const CImplantDB&) = delete;

    //! Relative location of the catalogue beside the program.
    static constexpr const char* CATALOG_FILE = "implants/catalog.xml";

    //! Reads the catalogue beside the program; the default type under id 0 when it cannot be read.
    void load();
    //! Same with an explicit file.
    void load(const std::string& path);

    //! False, keeping the catalogue, when the file is unreadable, not XML or has no "Catalog" root.
    bool parseCatalog(const std::string& path);
    void clear();
    //! Stores a copy of the entry under the id, replacing what was there.
    int addType(const SImplantEntry& entry, int id);

    //! The entry of a type id, or null; never adds keys.
    const SImplantEntry* findType(int id) const;
    const tTypes& getTypes() const { return m_types; }
    const tFamilies& getFamilies() const { return m_families; }

    //! The type used when no catalogue can be read.
    static SImplantEntry defaultEntry();

private:
    tTypes m_types;
    tFamilies m_families;
};

} // namespace data
