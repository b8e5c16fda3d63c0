/*
 * Tests matchPattern and CFileBrowser, which lists one directory's entries matching a wildcard
 * pattern through findFirst and findNext. Each fixture test builds a private temporary tree. It
 * holds names that differ only in case, a symbolic link back to the root, a link to a file and a
 * named pipe. The expected lists show that only directories and regular files are listed, sorted
 * by name. Changing directory must move only the browser, never the process.
 */
#include "system/FileBrowser.h"

#include "system/TextConversion.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tvk::sys;
namespace fs = std::filesystem;

namespace
{
// A fresh directory tree for one test, removed afterwards.
class FileBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string tmpl = fs::temp_directory_path().string() + "/h3_browser_XXXXXX";
        // mkdtemp rewrites the trailing X characters in place, so the buffer must be writable and
        // root is read back from it.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        touch("a.dll");
        touch("B.DLL");
        touch("c.txt");
        fs::create_directory(root + "/sub");
        touch("sub/inner.dcm");
        fs::create_directory_symlink(root, root + "/sub/loop");   // a walk must not follow it
        fs::create_symlink(root + "/c.txt", root + "/link.txt");  // not a regular file itself
        ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
        // Recorded so TearDown can check that the browser never changed the process directory.
        cwd = fs::current_path().string();
    }
    void TearDown() override
    {
        fs::remove_all(root);
        EXPECT_EQ(fs::current_path().string(), cwd) << "the process's directory must not change";
    }
    void touch(const std::string& rel) { std::ofstream(root + "/" + rel) << "x"; }

    static std::vector<std::string> list(CFileBrowser& b, const std::string& pattern)
    {
        std::vector<std::string> names;
        SFileEntry e;
        // findFirst starts the walk and fills e, and findNext advances until it answers false.
        // Directories get a trailing slash so the expected lists tell them from files.
        for (bool ok = b.findFirst(pattern, e); ok; ok = b.findNext(e))
        {
            names.push_back(e.name + (e.isDirectory ? "/" : ""));
        }
        return names;
    }

    std::string root;
    std::string cwd;
};
}  // namespace

TEST(FilePattern, WildcardsAndCase)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Matching ignores case. ? takes exactly one character and * takes any run, including none. An
    // empty pattern matches only an empty name, and *.* also matches a name without a dot.
    const Case cases[] = {
        {"*", "anything", true},
        {"*", ".", true},
        {"*.dll", "a.dll", true},
        {"*.dll", "A.DLL", true},
        {"*.DLL", "plug.dll", true},
        {"*.dll", "a.dll.bak", false},
        {"*.dll", "dll", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*.*", "README", true},
        {"*a*b", "xxaxxb", true},
        {"*a*b", "xxaxxbc", false},
        {"", "", true},
        {"", "a", false},
        {"\xC5\xBE*", "\xC5\xBElu", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FileBrowserTest, ListsDirectoriesAndRegularFilesSortedByName)
{
    CFileBrowser b(root);
    EXPECT_EQ(b.getDirectory(), root);
    // Names sort by byte value, so uppercase B.DLL comes before a.dll. The dot entries are listed,
    // while link.txt and pipe are absent.
    const std::vector<std::string> expected = {"./", "../", "B.DLL", "a.dll", "c.txt", "sub/"};
    EXPECT_EQ(list(b, "*"), expected);
    EXPECT_EQ(list(b, "*.dll"), (std::vector<std::string>{"B.DLL", "a.dll"}));
}

TEST_F(FileBrowserTest, NoMatchAnswersFalseAndSoDoesFindNext)
{
    CFileBrowser b(root + "/sub");
    SFileEntry e;
    // With nothing matching, findFirst and a later findNext answer false, and so does findNext on
    // a browser that never started a walk.
    EXPECT_FALSE(b.findFirst("*.dll", e));
    EXPECT_FALSE(b.findNext(e));
    CFileBrowser fresh;
    EXPECT_FALSE(fresh.findNext(e));
}

TEST_F(FileBrowserTest, SymbolicLinkLoopIsNotOfferedAsDirectory)
{
    CFileBrowser b(root);
    ASSERT_TRUE(b.setDirectory("sub"));
    EXPECT_EQ(b.getDirectory(), root + "/sub");
    // loop points back at the root but is not listed, so walking the listed directories cannot
    // cycle.
    EXPECT_EQ(list(b, "*"), (std::vector<std::string>{"./", "../", "inner.dcm"}));
}

TEST_F(FileBrowserTest, DirectoryChangesStayInsideTheBrowser)
{
    CFileBrowser b(root);
    EXPECT_TRUE(b.setDirectory("sub"));
    EXPECT_TRUE(b.setDirectory(".."));
    EXPECT_EQ(b.getDirectory(), root);
    // A missing name, a regular file or an empty string answers false and leaves the directory
    // unchanged.
    EXPECT_FALSE(b.setDirectory("missing"));
    EXPECT_FALSE(b.setDirectory("c.txt"));
    EXPECT_FALSE(b.setDirectory(""));
    EXPECT_EQ(b.getDirectory(), root);
    // A pattern with a directory part is taken in that directory.
    EXPECT_EQ(list(b, "sub/*.DCM"), (std::vector<std::string>{"inner.dcm"}));
    EXPECT_EQ(list(b, root + "/sub/*.dcm"), (std::vector<std::string>{"inner.dcm"}));
    // Both relative and absolute directory parts work, and a missing directory part gives an empty
    // list.
    EXPECT_EQ(list(b, "missing/*"), (std::vector<std::string>{}));
}

TEST_F(FileBrowserTest, EmptyPathKeepsTheProcessDirectory)
{
    // An empty path starts the browser in the process's current directory.
    CFileBrowser b("");
    EXPECT_EQ(b.getDirectory(), cwd);
}

TEST_F(FileBrowserTest, PathsLongerThan512Characters)
{
    std::string deep = root;
    std::string rel;
    // Twelve levels of 60 characters push the path past 700 characters, beyond 512.
    for (int i = 0; i < 12; ++i)
    {
        const std::string part = std::string(60, static_cast<char>('a' + i));
        deep += "/" + part;
        rel += (i ? "/" : "") + part;
        ASSERT_TRUE(fs::create_directory(deep));
    }
    std::ofstream(deep + "/slice.dcm") << "x";
    ASSERT_GT(deep.size(), 700u);
    CFileBrowser b(root);
    ASSERT_TRUE(b.setDirectory(rel));
    EXPECT_EQ(b.getDirectory(), deep);
    EXPECT_EQ(list(b, "*.dcm"), (std::vector<std::string>{"slice.dcm"}));
}

TEST_F(FileBrowserTest, DirectoryRemovedDuringAWalkListsNothing)
{
    CFileBrowser b(root);
    ASSERT_TRUE(b.setDirectory("sub"));
    // The directory disappears after setDirectory succeeded, so findFirst must fail rather than
    // list stale entries.
    fs::remove_all(root + "/sub");
    SFileEntry e;
    EXPECT_FALSE(b.findFirst("*", e));
    EXPECT_FALSE(b.findNext(e));
}

TEST_F(FileBrowserTest, WideBrowserNamesInUtf16)
{
    // A name with multibyte UTF-8 characters, which the wide browser must return converted to
    // UTF-16.
    touch("\xC5\xBElu\xC5\xA5.dcm");
    CFileBrowserU b(toWideString(root));
    EXPECT_EQ(b.getDirectory(), toWideString(root));
    std::vector<std::u16string> names;
    SFileEntryU e;
    // The upper-case pattern against a lower-case extension shows the wide matcher also ignores
    // case.
    for (bool ok = b.findFirst(u"*.DCM", e); ok; ok = b.findNext(e)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"\u017Elu\u0165.dcm"}));
    EXPECT_TRUE(b.setDirectory(u"sub"));
    EXPECT_TRUE(b.findFirst(u"inner*", e));
    EXPECT_EQ(e.name, u"inner.dcm");
    EXPECT_FALSE(e.isDirectory);
    EXPECT_FALSE(b.findNext(e));
}
