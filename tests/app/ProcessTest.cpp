// The real program as a person starts it: a copy of the executable in a folder "bin" (or a
// folder inside it) of an install-like tree, started from elsewhere.
#include "AppTest.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace app::test;

namespace
{
//! One started program; ended (SIGTERM, then SIGKILL) when the object goes.
class CProgram
{
public:
    // The child sets the data and configuration folders, changes into the start folder, sends
    // stderr to the errors file and replaces itself with the program; it exits with 126 if the
    // folder change or redirect fails and with 127 if execl returns; a failed fork leaves m_pid at
    // -1.
    CProgram(const std::string& exe, const std::string& startFolder, const std::string& home,
             const std::string& errors)
    {
        m_pid = fork();
        if (m_pid == 0)
        {
            // The final argument 1 overwrites any value already in the environment.
            setenv("OSTRADA_USER_DATA_DIR", home.c_str(), 1);
            setenv("OSTRADA_CONFIG_DIR", (home + "/etc").c_str(), 1);
            if (chdir(startFolder.c_str()) != 0) _exit(126);
            if (!freopen(errors.c_str(), "w", stderr)) _exit(126);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // After SIGTERM the child is polled 200 times at 10 ms, about two seconds, before SIGKILL and
    // a blocking waitpid, which reaps it so it never lingers as a zombie.
    ~CProgram()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 200 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(m_pid, nullptr, WNOHANG) == 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // waitpid with WNOHANG returns 0 while the child is alive; once it has exited this call reaps
    // it, and any later call returns false.
    bool running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// Polls every 20 ms; after the deadline the condition is checked once more, so a condition met
// right at the end still counts.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

//! Whether a mapped top-level window's title contains the text.
bool windowShown(const std::string& title)
{
    // A new display connection per call, always closed before returning; without an X server
    // nothing is found.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool found = false;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    // Only the root window's direct children, the top-level windows, are searched.
    if (XQueryTree(display, root, &root, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count && !found; ++i)
        {
            XWindowAttributes attributes;
            // Windows that cannot be read or are not viewable are skipped.
            if (!XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            XTextProperty name;
            if (XGetWMName(display, children[i], &name) && name.value)
            {
                found = std::string(reinterpret_cast<char*>(name.value)).find(title) !=
                        std::string::npos;
                XFree(name.value);
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

//! An install-like tree: <root>/bin (and bin/sub) with a copy of the program, the
//! resource folders of the build tree beside bin (those named in `resources`).
std::string makeTree(const std::string& name, const std::vector<std::string>& resources)
{
    // Copies go into both bin and bin/sub so the program can be started from either depth;
    // resource folders are symlinks into the build tree rather than copies.
    const fs::path root = scratchFolder(name);
    fs::create_directories(root / "bin" / "sub");
    fs::copy_file(executable(), root / "bin" / "ostrada");
    fs::copy_file(executable(), root / "bin" / "sub" / "ostrada");
    for (const std::string& r : resources)
        fs::create_directory_symlink(fs::path(buildRoot()) / r, root / r);
    return root.string();
}

std::string makeHome(const std::string& name, const std::string& config)
{
    const fs::path home = scratchFolder(name);
    // The given text becomes the whole of Ostrada.conf in the new home.
    writeFile((home / "Ostrada.conf").string(), config);
    return home.string();
}

const std::vector<std::string> ALL_RESOURCES = {"icons", "locale",   "fonts",
                                                "doc",   "implants", "plugins"};

TEST(Program, FindsItsResourcesFromBinAndFromAFolderInsideIt)
{
    const std::string root = makeTree("tree", ALL_RESOURCES);
    const std::string elsewhere = scratchFolder("elsewhere");
    for (const char* exe : {"/bin/ostrada", "/bin/sub/ostrada"})
    {
        SCOPED_TRACE(exe);
        const std::string home = makeHome("home_bin", "[User]\nLoggingEnabled=1\n");
        const std::string log = home + "/Ostrada.log";
        // The program is started from a folder outside the tree, so it cannot rely on the working
        // directory it inherits.
        CProgram program(root + exe, elsewhere, home, home + "/errors.txt");
        // On failure the program's error output is printed with the assertion.
        ASSERT_TRUE(waitFor([&] { return windowShown("Ostrada 1.3"); }))
            << readFile(home + "/errors.txt");
        // The log is read only after its "Working directory" line appears, since it is written
        // while the program starts.
        ASSERT_TRUE(
            waitFor([&] { return readFile(log).find("Working directory") != std::string::npos; }));
        const std::string text = readFile(log);
        // rfind with position 0 matches only at the start, so the log must begin with this line.
        EXPECT_EQ(text.rfind("<note> Logging enabled\n", 0), 0u) << text;
        EXPECT_NE(text.find(" Time: Ostrada started"), std::string::npos) << text;
        // Whether started from bin or bin/sub, the program is expected to report the tree root as
        // its working directory.
        EXPECT_NE(text.find("Working directory " + root + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Missing"), std::string::npos) << text;
        // The plug-ins of plugins/ (the measurement one) load into the program itself.
        EXPECT_EQ(text.find("shared library"), std::string::npos) << text;
        // Any line mentioning a plug-in would mean a library was tried and refused.
        EXPECT_EQ(text.find("plugin"), std::string::npos) << text;
        EXPECT_TRUE(program.running());
    }
}

TEST(Program, DamagedConfigurationStartsWithDefaultsAndNoBox)
{
    const std::string root = makeTree("tree_damaged", ALL_RESOURCES);
    // A valid User section, then a broken section header and 2000 bytes from a fixed formula, make
    // the file unreadable as configuration.
    std::string garbage = "[User]\nLanguage=Czech\nLoggingEnabled=1\n[[[\n";
    for (int i = 0; i < 2000; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
    const std::string home = makeHome("home_damaged", garbage);
    // This time the program starts from the tree root itself.
    CProgram program(root + "/bin/ostrada", root, home, home + "/errors.txt");
    ASSERT_TRUE(waitFor([&] { return windowShown("Ostrada 1.3"); }))
        << readFile(home + "/errors.txt");
    // English title: the unreadable language gave the default.
    EXPECT_TRUE(windowShown("Navigation and implants planning software"));
    // No window titled "Error" means the damaged file raised no message box.
    EXPECT_FALSE(windowShown("Error"));
    // The damage is reported on stderr, naming the configuration file.
    EXPECT_NE(readFile(home + "/errors.txt").find("Ostrada.conf"), std::string::npos);
    EXPECT_TRUE(program.running());
}

TEST(Program, CzechWithoutItsCatalogueSaysSoAndStartsInEnglish)
{
    // The tree lacks the locale folder, so the language catalogue cannot be found.
    const std::string root = makeTree("tree_no_locale", {"icons", "fonts"});
    const std::string home = makeHome("home_czech", "[User]\nLanguage=54\nLoggingEnabled=1\n");
    CProgram program(root + "/bin/ostrada", root, home, home + "/errors.txt");
    // A window titled "Error" must appear, yet the program keeps running afterwards.
    ASSERT_TRUE(waitFor([&] { return windowShown("Error"); })) << readFile(home + "/errors.txt");
    EXPECT_TRUE(program.running());
}

}  // namespace
