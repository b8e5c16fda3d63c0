#pragma once

#include "base/Object.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tvk::sys
{
//! One entry found by a browser: its bare name and whether it is a directory.
struct SFileEntry
{
    std::string name;
    bool isDirectory = false;
};

//! The same with a wide (UTF-16) name.
struct SFileEntryU
{
    std::u16string name;
    bool isDirectory = false;
};

//! True when name matches the pattern, '*' for any run and '?' for one
//! character, ASCII letters compared without case. "*.*" matches every name.
bool matchPattern(const std::string& pattern, const std::string& name);

//! Directory walker. The browser keeps its own current directory (an absolute
//! path, the process's current directory to begin with) and never changes
//! the process's: relative paths and patterns are taken in the browser's
//! directory. A search lists directories and regular files only; symbolic
//! links are not followed, so a walk cannot loop. Entries come sorted by name,
//! "." and ".." among them.
class CFileBrowser : public tvk::base::CObject
{
public:
    using tEntry = SFileEntry;

    //! When path is not empty it becomes the browser's directory (a failure is ignored).
    explicit CFileBrowser(const std::string& path = std::string());
    ~CFileBrowser() override;

    //! Makes path (absolute, or relative to the browser's directory) the
    //! browser's directory; false when it is no accessible directory.
    bool setDirectory(const std::string& path);
    //! The browser's directory; empty, with a logged warning, when unknown.
    std::string getDirectory() const;

    //! Ends a running search and starts one for the pattern (wildcards in
    //! its last component); false when nothing matches or the directory
    //! cannot be read.
    bool findFirst(const std::string& pattern, SFileEntry& entry);
    //! Next match; false at the end or without a search.
    bool findNext(SFileEntry& entry);
    //! Ends a running search.
    void endSearch();

    //! Absolute form of a path taken in the browser's directory.
    std::string resolve(const std::string& path) const;

protected:
    //! Warning text logged by getDirectory.
    virtual const char* getDirectoryFailure() const
    {
        return "Method CFileBrowser::getDirectory() failed";
    }

private:
    std::string m_directory;
    bool m_searching = false;
    std::vector<SFileEntry> m_found;
    std::size_t m_next = 0;
};

//! The browser with wide (UTF-16) names and paths; entries whose names are no
//! valid UTF-8 cannot be named in UTF-16 and are left out.
class CFileBrowserU : public tvk::base::CObject
{
public:
    using tEntry = SFileEntryU;

    explicit CFileBrowserU(const std::u16string& path = std::u16string());
    ~CFileBrowserU() override;

    bool setDirectory(const std::u16string& path);
    std::u16string getDirectory() const;
    bool findFirst(const std::u16string& pattern, SFileEntryU& entry);
    bool findNext(SFileEntryU& entry);
    void endSearch() { m_browser.endSearch(); }

private:
    class CNarrow : public CFileBrowser
    {
    protected:
        const char* getDirectoryFailure() const override
        {
            return "Method CFileBrowserU::getDirectory() failed";
        }
    };
    CNarrow m_browser;
};

}  // namespace tvk::sys
