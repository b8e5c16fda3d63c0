/*
 * Holds the program's name and version: one instance built on first use, a text form "name
 * major.minor" made by toString, and fromString, which parses that form back by taking the name
 * from everything before the last blank and reading the two numbers after it with a local digit
 * reader.
 */
#include "app/ProductInfo.h"

#include <cctype>
#include <climits>

namespace app
{
CProductInfo& CProductInfo::getInstance()
{
    // Built once, on the first call; every later call returns the same object, so a change made
    // through the reference is seen by all callers.
    static CProductInfo info("Ostrada", 1, 3);
    return info;
}

std::string CProductInfo::getMaker() { return OSTRADA_MAKER; }

std::string CProductInfo::toString() const
{
    return name + " " + std::to_string(major) + "." + std::to_string(minor);
}

namespace
{
// Reads an optionally signed decimal int at pos like a stream would; false when no
// digit follows or the value does not fit.
bool readInt(const std::string& text, size_t& pos, long long& value)
{
    size_t i = pos;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    {
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, so a long run of digits stops before v can overflow; e.g.
        // "2147483648" fails at its last digit.
        if (v > INT_MAX) return false;
    }
    value = negative ? -v : v;
    pos = i;
    return true;
}
}  // namespace

bool CProductInfo::fromString(const std::string& text)
{
    // The last blank splits the name from the version, so a name with blanks keeps them: "My App
    // 2.10" gives name "My App", major 2, minor 10.
    const size_t blank = text.rfind(' ');
    if (blank == std::string::npos) return false;
    size_t pos = blank + 1;
    long long maj = 0, min = 0;
    if (!readInt(text, pos, maj)) return false;
    if (pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!readInt(text, pos, min)) return false;
    // readInt accepts signs but negative values are refused here; the members are assigned only
    // after every check has passed.
    if (maj < 0 || min < 0) return false;
    name = text.substr(0, blank);
    major = static_cast<int>(maj);
    minor = static_cast<int>(min);
    stage.clear();
    return true;
}

}  // namespace app
