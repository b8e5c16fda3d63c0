/*
 * Builds the implant catalogue from an XML file. Each Implants element with a positive diameter
 * becomes a family, and each Implant child with a positive length becomes an entry keyed by its id
 * in m_types and listed in the family's typeIds. Numbers are parsed in the C locale. A file that
 * will not open, or has no Catalog root, keeps the earlier contents and only sets the default
 * descriptor at id 0.
 */
#include "data/ImplantDB.h"

#include "data/ResourcePath.h"

#include <tinyxml.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace data
{
namespace
{
// Catalogue numbers are written with a decimal point whatever the user's locale
// (the GUI toolkit sets it, and "4.1" would read as 4 under a comma locale).
locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

//! Reads a finite real from the start of the attribute's text; false when absent or not a number.
bool readReal(const TiXmlElement* e, const char* name, double& value, bool& present)
{
    const char* text = e->Attribute(name);
    present = text != nullptr;
    if (!text) return false;
    char* end = nullptr;
    // Only the leading number is parsed, so "4.1mm" gives 4.1. present is already set at this
    // point, which lets callers tell a missing attribute from a malformed one.
    const double v = strtod_l(text, &end, cLocale());
    if (end == text || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool readInt(const TiXmlElement* e, const char* name, int& value)
{
    const char* text = e->Attribute(name);
    if (!text) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The range check keeps the value within int, while text such as "12abc" is still read as 12.
    if (end == text || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

std::string readImage(const TiXmlElement* e)
{
    const char* text = e->Attribute("image");
    if (!text || !isContainedRelativePath(text)) return std::string();
    return text;
}

//! Optional real: value when given, otherwise the absent or not-a-number default.
float optionalReal(const TiXmlElement* e, const char* name, float whenAbsent, float whenBad)
{
    double v = 0;
    bool present = false;
    if (readReal(e, name, v, present)) return static_cast<float>(v);
    return present ? whenBad : whenAbsent;
}
} // namespace

void CImplantDB::load()
{
    load(getResourcePath(CATALOG_FILE));
}

void CImplantDB::load(const std::string& path)
{
    // A failed parse leaves earlier types in place and only sets id 0 to the default entry.
    if (!parseCatalog(path)) addType(defaultEntry(), 0);
}

SImplantEntry CImplantDB::defaultEntry()
{
    SImplantEntry entry;
    entry.descriptor = CImplantTypeDescriptor::catalogDefault();
    return entry;
}

void CImplantDB::clear()
{
    m_types.clear();
    m_families.clear();
}

int CImplantDB::addType(const SImplantEntry& entry, int id)
{
    m_types[id] = entry;
    return id;
}

const SImplantEntry* CImplantDB::findType(int id) const
{
    auto it = m_types.find(id);
    return it == m_types.end() ? nullptr : &it->second;
}

bool CImplantDB::parseCatalog(const std::string& path)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(path.c_str())) return false;
    const TiXmlElement* root = doc.FirstChildElement("Catalog");
    if (!root) return false;
    // Clearing waits until the file has proved readable, so a bad file never empties the
    // catalogue.
    clear();

    // After the first Implants element, every following sibling element is visited whatever its
    // tag; only the diameter check decides which of them become families.
    for (const TiXmlElement* fe = root->FirstChildElement("Implants"); fe; fe = fe->NextSiblingElement())
    {
        double diameter = 0;
        bool present = false;
        if (!readReal(fe, "diameter", diameter, present) || !(diameter > 0)) continue;

        m_families.emplace_back();
        SImplantFamily& family = m_families.back();
        family.diameter = static_cast<float>(diameter);
        if (const char* t = fe->Attribute("producer")) family.producer = t;
        if (const char* t = fe->Attribute("system")) family.system = t;
        family.image = readImage(fe);
        if (const char* t = fe->Attribute("category")) family.category = t;

        for (const TiXmlElement* te = fe->FirstChildElement("Implant"); te; te = te->NextSiblingElement())
        {
            double length = 0;
            if (!readReal(te, "length", length, present) || !(length > 0)) continue;

            SImplantEntry entry;
            CImplantTypeDescriptor& d = entry.descriptor;
            d = CImplantTypeDescriptor();
            d.radius = static_cast<float>(diameter * 0.5);
            entry.family = &family;
            d.length = static_cast<float>(length);

            int id = 0;
            // A missing or unreadable id leaves 0. A later entry with the same id replaces the
            // earlier one in m_types, and that id is listed in typeIds again.
            readInt(te, "id", id);
            d.typeId = id;
            d.lh = optionalReal(te, "lh", 0.0f, 0.0f);
            // The bone length defaults to the full length: length 10 without lb gives lb 10, but
            // lb="x" gives 0.
            d.lb = optionalReal(te, "lb", d.length, 0.0f);
            d.r1 = optionalReal(te, "r1", -1.0f, -1.0f);
            double v = 0;
            // r2 also seeds r1e, and r3 seeds r2e. An absent value leaves the descriptor's
            // default, and a malformed one sets both to -1. For example, r2="3.5" with no r1e
            // gives r1e 3.5, and a malformed r1e also keeps that 3.5, because only a valid number
            // overrides it.
            if (readReal(te, "r2", v, present))
                d.r2 = d.r1e = static_cast<float>(v);
            else if (present)
                d.r2 = d.r1e = -1.0f;
            if (readReal(te, "r1e", v, present)) d.r1e = static_cast<float>(v);
            if (readReal(te, "r3", v, present))
                d.r3 = d.r2e = static_cast<float>(v);
            else if (present)
                d.r3 = d.r2e = -1.0f;
            if (readReal(te, "r2e", v, present)) d.r2e = static_cast<float>(v);
            d.r4 = optionalReal(te, "r4", -1.0f, -1.0f);
            d.pilot = optionalReal(te, "pilot", 0.0f, 0.0f);
            entry.image = readImage(te);

            m_types[id] = entry;
            family.typeIds.push_back(id);
        }
    }
    return true;
}

} // namespace data
