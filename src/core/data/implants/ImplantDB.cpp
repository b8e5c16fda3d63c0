#include "data/implants/ImplantDB.h"

#include "data/document/ResourcePath.h"

#include "base/Log.h"

#include <tinyxml.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <fstream>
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

namespace
{
//! Elements nested in elements: the XML parser recurses once per level, and a
//! catalogue needs three.
constexpr int MAX_XML_DEPTH = 64;
//! A catalogue lists some hundred implants in a few hundred kilobytes.
constexpr std::streamsize MAX_CATALOG_BYTES = 16 << 20;

//! The deepest element nesting of an XML text, found without recursion
//! (comments, declarations and quoted attribute values passed over); -1 when a
//! construct is left open.
int xmlDepth(const std::string& text)
{
    int depth = 0, deepest = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos)
    {
        const auto skipTo = [&](const char* end)
        {
            const std::size_t at = text.find(end, i);
            i = at == std::string::npos ? at : at + std::strlen(end);
            return at != std::string::npos;
        };
        if (text.compare(i, 4, "<!--") == 0)
        {
            if (!skipTo("-->")) return -1;
        }
        else if (text.compare(i, 9, "<![CDATA[") == 0)
        {
            if (!skipTo("]]>")) return -1;
        }
        else if (text.compare(i, 2, "<?") == 0)
        {
            if (!skipTo("?>")) return -1;
        }
        else if (text.compare(i, 2, "<!") == 0 || text.compare(i, 2, "</") == 0)
        {
            const bool closing = text[i + 1] == '/';
            if (!skipTo(">")) return -1;
            if (closing) --depth;
        }
        else
        {
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < text.size(); ++j)
            {
                if (quote)
                {
                    if (text[j] == quote) quote = 0;
                }
                else if (text[j] == '"' || text[j] == '\'')
                    quote = text[j];
                else if (text[j] == '>')
                    break;
            }
            if (j >= text.size()) return -1;
            if (text[j - 1] != '/') deepest = std::max(deepest, ++depth);
            i = j + 1;
        }
    }
    return deepest;
}
}  // namespace

bool CImplantDB::parseCatalog(const std::string& path)
{
    // Read whole and checked before the parser sees it: a catalogue nesting
    // thousands of elements would overflow its stack.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text;
    char piece[65536];
    while (in.read(piece, sizeof piece) || in.gcount() > 0)
    {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
        if (text.size() > static_cast<std::size_t>(MAX_CATALOG_BYTES)) break;
    }
    if (text.size() > static_cast<std::size_t>(MAX_CATALOG_BYTES))
    {
        tvk::base::logNote("Warning: Implant catalogue " + path + " is too large");
        return false;
    }
    const int depth = xmlDepth(text);
    if (depth > MAX_XML_DEPTH)
    {
        tvk::base::logNote("Warning: Implant catalogue " + path + " nests its elements too deeply");
        return false;
    }
    // Line ends as the parser's own file loading leaves them.
    std::string normalised;
    normalised.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k)
    {
        if (text[k] == '\r')
        {
            normalised.push_back('\n');
            if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
        }
        else
        {
            normalised.push_back(text[k]);
        }
    }
    // The XML library reads a few bytes past the terminator of a document cut off inside
    // an attribute: zeros after it keep those reads inside our own buffer.
    normalised.append(64, '\0');
    TiXmlDocument doc;
    doc.Parse(normalised.c_str());
    if (doc.Error()) return false;
    const TiXmlElement* root = doc.FirstChildElement("Catalog");
    if (!root) return false;
    clear();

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
            readInt(te, "id", id);
            d.typeId = id;
            d.lh = optionalReal(te, "lh", 0.0f, 0.0f);
            d.lb = optionalReal(te, "lb", d.length, 0.0f);
            d.r1 = optionalReal(te, "r1", -1.0f, -1.0f);
            double v = 0;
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
