#include "module/SafeFile.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tvk::mod::CSafeFileWriter;
namespace fs = std::filesystem;

namespace
{
class SafeFile : public ::testing::Test
{
protected:
    SafeFile()
    {
        static int counter = 0;
        dir = (fs::temp_directory_path() /
               ("ostrada-safe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                  .string();
        fs::create_directories(dir);
    }
    ~SafeFile() override { fs::remove_all(dir); }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void put(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    //! Saves text to path through the writer; false when it could not.
    static bool save(const std::string& path, const std::string& text)
    {
        CSafeFileWriter file(path);
        return file.getChannel() &&
               file.getChannel()->write(text.data(), static_cast<int>(text.size())) &&
               file.commit();
    }
    std::set<std::string> names() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    static unsigned mode(const std::string& path)
    {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    std::string dir;
};
}  // namespace

TEST_F(SafeFile, CommitReplacesTheTargetAndLeavesNothingElse)
{
    const std::string target = dir + "/plan.edp";
    put(target, "old");
    {
        CSafeFileWriter file(target);
        ASSERT_TRUE(file.getChannel());
        // The temporary is hidden beside the target and named after it.
        const std::string name = fs::path(file.getTemporary()).filename().string();
        EXPECT_EQ(0u, name.find(".plan.edp.ostrada-save-" + std::to_string(::getpid()) + "-"))
            << name;
        ASSERT_TRUE(file.getChannel()->write("new", 3));
        EXPECT_EQ("old", read(target));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ("new", read(target));
    EXPECT_EQ(names(), std::set<std::string>{"plan.edp"});
    // Without commit the old file stays and the temporary goes.
    {
        CSafeFileWriter file(target);
        ASSERT_TRUE(file.getChannel());
        ASSERT_TRUE(file.getChannel()->write("half", 4));
    }
    EXPECT_EQ("new", read(target));
    EXPECT_EQ(names(), std::set<std::string>{"plan.edp"});
    // Nothing to write into: a file kept read-only (unless the tests run as root, who
    // may write it anyway), a folder, or a folder that does not exist.
    put(dir + "/locked.edp", "keep");
    ::chmod((dir + "/locked.edp").c_str(), 0444);
    if (::geteuid() != 0)
    {
        EXPECT_FALSE(CSafeFileWriter(dir + "/locked.edp").getChannel());
    }
    EXPECT_FALSE(CSafeFileWriter(dir).getChannel());
    EXPECT_FALSE(CSafeFileWriter(dir + "/missing/x.edp").getChannel());
}

TEST_F(SafeFile, TheTargetsPermissionsAreKept)
{
    const mode_t old = ::umask(022);
    for (unsigned wanted : {0600u, 0640u, 0604u})
    {
        const std::string target = dir + "/perm" + std::to_string(wanted);
        put(target, "x");
        ASSERT_EQ(0, ::chmod(target.c_str(), wanted));
        ASSERT_TRUE(save(target, "y"));
        EXPECT_EQ(wanted, mode(target));
    }
    // A new file gets what the umask leaves.
    ::umask(027);
    ASSERT_TRUE(save(dir + "/fresh", "z"));
    EXPECT_EQ(0640u, mode(dir + "/fresh"));
    ::umask(old);
}

TEST_F(SafeFile, LinksAreFollowedToTheFileTheyName)
{
    fs::create_directories(dir + "/real");
    put(dir + "/real/plan.edp", "old");
    fs::create_symlink("real/plan.edp", dir + "/link.edp");
    ASSERT_TRUE(save(dir + "/link.edp", "new"));
    EXPECT_TRUE(fs::is_symlink(dir + "/link.edp"));
    EXPECT_EQ("new", read(dir + "/real/plan.edp"));
    EXPECT_EQ(names(), (std::set<std::string>{"link.edp", "real"}));
    // A link to a file not there yet makes that file.
    fs::create_symlink(dir + "/real/later.edp", dir + "/ahead.edp");
    ASSERT_TRUE(save(dir + "/ahead.edp", "made"));
    EXPECT_EQ("made", read(dir + "/real/later.edp"));
    // A loop of links has no file at its end.
    fs::create_symlink("b", dir + "/a");
    fs::create_symlink("a", dir + "/b");
    EXPECT_FALSE(CSafeFileWriter(dir + "/a").getChannel());
}

TEST_F(SafeFile, AKilledSaveLeavesTheOldFileAndItsTemporaryGoesWithTheNextSave)
{
    const std::string target = dir + "/plan.edp";
    put(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CSafeFileWriter file(target);
        if (file.getChannel()) file.getChannel()->write("half of it", 10);
        file.getChannel()->flush();
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ("old", read(target));
    // The child's temporary is left: the target and one file named after the child.
    const std::set<std::string> after = names();
    ASSERT_EQ(after.size(), 2u);
    const std::string left = *after.begin();
    EXPECT_EQ(0u, left.find(".plan.edp.ostrada-save-" + std::to_string(child) + "-")) << left;
    // Files that only look alike are none of this program's temporaries of this target.
    put(dir + "/.plan.edp.ostrada-save-x", "keep");
    put(dir + "/.other.edp.ostrada-save-" + std::to_string(child) + "-0", "keep");

    // A writer of this process that is still at work keeps its temporary.
    CSafeFileWriter busy(target);
    ASSERT_TRUE(busy.getChannel());
    EXPECT_TRUE(fs::exists(busy.getTemporary()));
    ASSERT_TRUE(save(target, "new"));
    EXPECT_EQ("new", read(target));
    EXPECT_TRUE(fs::exists(busy.getTemporary()));
    EXPECT_FALSE(fs::exists(dir + "/" + left));
    EXPECT_TRUE(fs::exists(dir + "/.plan.edp.ostrada-save-x"));
    EXPECT_TRUE(fs::exists(dir + "/.other.edp.ostrada-save-" + std::to_string(child) + "-0"));
}

TEST_F(SafeFile, AFailureSaysWhyInTheSystemsWordsAndKeepsTheOldFile)
{
    put(dir + "/plain", "a file, no folder");
    fs::create_symlink("loop", dir + "/loop");
    const auto systems = [](const std::string& path, int error)
    { return path + ": " + std::strerror(error); };
    struct SCase
    {
        std::string path, reason;
    };
    const SCase refused[] = {
        {dir + "/missing/plan.edp", systems(dir + "/missing/plan.edp", ENOENT)},
        {dir + "/plain/plan.edp", systems(dir + "/plain/plan.edp", ENOTDIR)},
        {dir, systems(dir, EISDIR)},
        {dir + "/loop", systems(dir + "/loop", ELOOP)},
        {"/dev/null", "/dev/null: not a regular file"},
    };
    for (const SCase& c : refused)
    {
        SCOPED_TRACE(c.path);
        CSafeFileWriter file(c.path);
        EXPECT_FALSE(file.getChannel());
        EXPECT_EQ(file.getError(), c.reason);
    }

    // A write that the file system refuses half way: told by the write that failed or,
    // for bytes still buffered, by the flush before the rename.
    const std::string target = dir + "/plan.edp";
    put(target, "old");
    for (const std::size_t size : {std::size_t(100), std::size_t(4) << 20})
    {
        SCOPED_TRACE(size);
        const std::string bytes(size, 'x');
        CSafeFileWriter file(target);
        ASSERT_TRUE(file.getChannel());
        EXPECT_EQ(file.getError(), "");
        {
            ostrada::test::CFileSizeLimit limit(10);
            const bool written = file.getChannel()->write(bytes.data(), int(bytes.size()));
            EXPECT_FALSE(written && file.commit());
        }
        EXPECT_EQ(file.getError(), systems(target, EFBIG));
        // Nothing more goes into a file that already lost bytes.
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names(), (std::set<std::string>{"loop", "plain", "plan.edp"}));

    CSafeFileWriter fine(target);
    ASSERT_TRUE(fine.getChannel()->write("new", 3) && fine.commit());
    EXPECT_EQ(fine.getError(), "");
}
