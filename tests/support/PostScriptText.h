#pragma once

// What a PostScript file of the toolkit's printing shows, read back page by page.

#include <regex>
#include <string>
#include <vector>

namespace ostrada::test
{
//! The texts a PostScript file of the printing shows, page by page, its words joined by
//! single blanks.
inline std::vector<std::string> postScriptPageTexts(const std::string& ps)
{
    std::vector<std::string> pages;
    const std::regex word(R"(\(((?:[^()\\]|\\.)*)\) \(\\n\) strsplit)");
    size_t at = ps.find("%%Page:");
    while (at != std::string::npos)
    {
        const size_t next = ps.find("%%Page:", at + 1);
        const std::string page = ps.substr(at, next == std::string::npos ? next : next - at);
        std::string text;
        for (std::sregex_iterator it(page.begin(), page.end(), word), end; it != end; ++it)
        {
            std::string w = (*it)[1];
            while (!w.empty() && w.back() == ' ') w.pop_back();
            if (w.empty()) continue;
            if (!text.empty()) text += ' ';
            text += w;
        }
        pages.push_back(text);
        at = next;
    }
    return pages;
}

}  // namespace ostrada::test
