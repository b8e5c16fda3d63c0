/*
 * Walks directories without touching the process's working directory: every path is resolved
 * against the browser's own absolute directory and folded by normalise. findFirst reads the whole
 * directory at once and keeps the matching directories and regular files in a vector sorted by
 * name. findNext hands those entries out in order, and endSearch drops the snapshot; findFirst and
 * the destructor both call endSearch first. CFileBrowserU wraps a narrow browser, converting paths
 * to UTF-8 and names back to UTF-16, and skips any name that fails to convert.
 */
#include "system/FileBrowser.h"

#include "base/Log.h"
#include "system/TextConversion.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace tvk::sys
{
namespace
{
// Folds only 'A' to 'Z', so non-ASCII letters, including every byte of a UTF-8 sequence, must
// match exactly.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The process's current directory, with no fixed length limit; empty on failure.
std::string currentDirectory()
{
    // Starts at 512 bytes and doubles after each ERANGE, so the 16 tries reach 512 × 2^15 bytes
    // (16 MiB) before giving up; any other error gives up at once.
    std::size_t size = 512;
    for (int tries = 0; tries < 16; ++tries)
    {
        std::unique_ptr<char[]> buffer(new char[size]);
        if (getcwd(buffer.get(), size)) return std::string(buffer.get());
        if (errno != ERANGE) return std::string();
        size *= 2;
    }
    return std::string();
}

// Folds "." and ".." segments and repeated slashes of an absolute path.
std::string normalise(const std::string& path)
{
    // Keeps a stack of segments where '..' pops one and is dropped at the root, so
    // '/usr/./lib//../bin' becomes '/usr/bin' and '/..' becomes '/'.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size())
    {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        const std::string part = path.substr(i, j - i);
        if (part == "..")
        {
            if (!parts.empty()) parts.pop_back();
        }
        else if (!part.empty() && part != ".")
        {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? std::string("/") : out;
}

std::string join(const std::string& dir, const std::string& name)
{
    // Adds a separator only when dir has no trailing one, so '/' and 'a' give '/a', not '//a'.
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}
}  // namespace

bool matchPattern(const std::string& pattern, const std::string& name)
{
    // Matches every name, even one without a dot, which the general loop below would refuse.
    if (pattern == "*.*") return true;
    // Greedy match with one backtrack point: the last '*' seen.
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    // On a mismatch the pattern returns to just after the last '*', which then swallows one more
    // character: 'a*c' against 'abbc' lets the star cover '', then 'b', then 'bb' before 'c'
    // matches.
    while (n < name.size())
    {
        if (p < pattern.size() &&
            (pattern[p] == '?' || foldAscii(pattern[p]) == foldAscii(name[n])))
        {
            ++p;
            ++n;
        }
        else if (p < pattern.size() && pattern[p] == '*')
        {
            star = p++;
            mark = n;
        }
        else if (star != std::string::npos)
        {
            p = star + 1;
            n = ++mark;
        }
        else
        {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

CFileBrowser::CFileBrowser(const std::string& path) : m_directory(currentDirectory())
{
    if (!path.empty()) setDirectory(path);
}

CFileBrowser::~CFileBrowser() { endSearch(); }

std::string CFileBrowser::resolve(const std::string& path) const
{
    // A relative path is appended to the browser's directory, so with '/home/u', 'a/../b' resolves
    // to '/home/u/b'; with no known directory the answer is empty.
    if (!path.empty() && path[0] == '/') return normalise(path);
    if (m_directory.empty()) return std::string();
    return normalise(join(m_directory, path));
}

bool CFileBrowser::setDirectory(const std::string& path)
{
    if (path.empty()) return false;
    const std::string target = resolve(path);
    if (target.empty()) return false;
    struct stat st
    {
    };
    // As a change of directory would: it must be a directory we may enter.
    if (stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(target.c_str(), X_OK) != 0)
        return false;
    m_directory = target;
    return true;
}

std::string CFileBrowser::getDirectory() const
{
    if (m_directory.empty()) TVK_LOG_WARNING(getDirectoryFailure());
    return m_directory;
}

void CFileBrowser::endSearch()
{
    m_searching = false;
    m_found.clear();
    m_next = 0;
}

bool CFileBrowser::findFirst(const std::string& pattern, SFileEntry& entry)
{
    endSearch();
    const std::size_t slash = pattern.rfind('/');
    std::string dir;
    std::string namePattern;
    if (slash == std::string::npos)
    {
        dir = m_directory;
        namePattern = pattern;
    }
    else
    {
        dir = resolve(slash == 0 ? std::string("/") : pattern.substr(0, slash));
        namePattern = pattern.substr(slash + 1);
    }
    if (dir.empty() || namePattern.empty()) return false;

    DIR* d = opendir(dir.c_str());
    if (!d) return false;  // an unreadable folder lists nothing
    while (dirent* e = readdir(d))
    {
        const std::string name = e->d_name;
        if (!matchPattern(namePattern, name)) continue;
        struct stat st
        {
        };
        // lstat reports a symbolic link as a link, so links fall under neither branch below and
        // are left out; an entry that vanished before lstat is skipped.
        if (lstat(join(dir, name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            m_found.push_back({name, true});
        else if (S_ISREG(st.st_mode))
            m_found.push_back({name, false});
    }
    closedir(d);
    // Orders by byte value, so 'B' comes before 'a'.
    std::sort(m_found.begin(), m_found.end(),
              [](const SFileEntry& a, const SFileEntry& b) { return a.name < b.name; });
    m_searching = true;
    // With no matches this returns false while the search stays open, and findNext keeps answering
    // false.
    return findNext(entry);
}

bool CFileBrowser::findNext(SFileEntry& entry)
{
    if (!m_searching || m_next >= m_found.size()) return false;
    entry = m_found[m_next++];
    return true;
}

CFileBrowserU::CFileBrowserU(const std::u16string& path)
{
    if (!path.empty()) setDirectory(path);
}

CFileBrowserU::~CFileBrowserU() { endSearch(); }

bool CFileBrowserU::setDirectory(const std::u16string& path)
{
    const std::string narrow = toUtf8String(path);
    return !narrow.empty() && m_browser.setDirectory(narrow);
}

std::u16string CFileBrowserU::getDirectory() const
{
    return toWideString(m_browser.getDirectory());
}

bool CFileBrowserU::findFirst(const std::u16string& pattern, SFileEntryU& entry)
{
    const std::string narrow = toUtf8String(pattern);
    SFileEntry e;
    if (narrow.empty() || !m_browser.findFirst(narrow, e))
    {
        m_browser.endSearch();
        return false;
    }
    // A name that is not valid UTF-8 converts to empty and is passed over until one converts or
    // the matches run out.
    for (;;)
    {
        std::u16string name = toWideString(e.name);
        if (!name.empty())
        {
            entry.name = std::move(name);
            entry.isDirectory = e.isDirectory;
            return true;
        }
        if (!m_browser.findNext(e)) return false;
    }
}

bool CFileBrowserU::findNext(SFileEntryU& entry)
{
    SFileEntry e;
    while (m_browser.findNext(e))
    {
        std::u16string name = toWideString(e.name);
        if (!name.empty())
        {
            entry.name = std::move(name);
            entry.isDirectory = e.isDirectory;
            return true;
        }
    }
    return false;
}

}  // namespace tvk::sys
