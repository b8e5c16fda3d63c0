/*
 * Shared helpers for the shell's tests, built around one scratch root per process under the system
 * temporary folder. A global test environment points the program's user-data and config variables
 * at "home" and "etc" inside that root, moves the working directory to the build tree, registers
 * the image handlers and gives the storage its object factory, all before the first test runs. It
 * removes the whole root once all tests have ended. The other helpers make scratch folders in that
 * root, read and write whole files, and reach the mode switch and the plug-in folder.
 */
#include "AppTest.h"

#include "app/StartUp.h"

#include "data/document/ResourcePath.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "graph/scene/AppMode.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace app::test
{
namespace
{
fs::path scratchRoot()
{
    // A function-local static, so the root is made on the first call only; the process id in its
    // name keeps test processes that run at the same time apart, and the removal clears anything
    // left by an earlier process with the same id.
    static const fs::path root = []
    {
        const fs::path p =
            fs::temp_directory_path() / ("ostrada_app_test_" + std::to_string(getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return root;
}

// Private standard folders, the build tree as working directory (the frame loads its
// pictures from there) and the start-up steps the frame relies on.
class CShellEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        fs::create_directories(scratchRoot() / "home");
        fs::create_directories(scratchRoot() / "etc");
        // The variables are set before anything else runs, so no later step can read the real
        // standard folders.
        setenv("OSTRADA_USER_DATA_DIR", (scratchRoot() / "home").c_str(), 1);
        setenv("OSTRADA_CONFIG_DIR", (scratchRoot() / "etc").c_str(), 1);
        fs::current_path(buildRoot());
        app::registerImageHandlers();
        data::CDataStorage::getInstance()->setFactory(data::CStorableFactory::getInstance());
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ec;
        fs::remove_all(scratchRoot(), ec);
    }
};

// Registration happens at static initialisation, so the environment exists before the tests start;
// Google Test owns and deletes the object, and the pointer is kept only so the call is made.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new CShellEnvironment);
}  // namespace

std::string buildRoot() { return OSTRADA_BUILD_ROOT; }

std::string executable() { return OSTRADA_EXECUTABLE; }

// Anything already there is removed, so a second call with the same name gives an empty folder
// again, e.g. "stl" gives <temp>/ostrada_app_test_<pid>/stl.
std::string scratchFolder(const std::string& name)
{
    const fs::path p = scratchRoot() / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

std::string userFolder() { return (scratchRoot() / "home").string(); }

void writeFile(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte, and trunc replaces any earlier contents; a file
    // that cannot be opened is left unwritten without any error.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

scene::CAppMode* appMode() { return scene::CAppMode::getInstance(); }

std::string programPlugins() { return data::getProgramDirectory() + "/plugins"; }

std::string readFile(const std::string& path)
{
    // Binary mode returns the bytes unchanged; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace app::test
