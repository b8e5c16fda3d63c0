/*
 * Finds the program's folder from the running executable and builds resource paths and file-name
 * checks on it.
 */
#include "data/document/ResourcePath.h"

#include <filesystem>
#include <system_error>

namespace data
{
std::string programDirectoryFor(const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::path(folder).lexically_normal();
    // A trailing separator leaves an empty name, so "/opt/app/bin/" is first cut to "/opt/app/bin"
    // and then yields "/opt/app".
    if (!dir.has_filename() && dir != dir.root_path()) dir = dir.parent_path();
    const auto contains = [](const fs::path& p)
    { return p.filename().string().find("bin") != std::string::npos; };
    // The root and an empty path have no name to test.
    if (!dir.has_filename()) return folder;
    if (contains(dir)) return dir.parent_path().string();
    const fs::path parent = dir.parent_path();
    // Example: "/opt/app/bin/Debug" fails the first test, but its parent "bin" passes, giving
    // "/opt/app".
    if (parent != dir && contains(parent)) return parent.parent_path().string();
    return folder;
}

std::string getProgramDirectory()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Reading the link works only where /proc exists; otherwise the working directory is returned,
    // and if that fails too the result is empty.
    if (ec) return fs::current_path(ec).string();
    return programDirectoryFor(exe.parent_path().string());
}

std::string getResourcePath(const std::string& relative)
{
    return (std::filesystem::path(getProgramDirectory()) / relative).string();
}

bool isContainedRelativePath(const std::string& name)
{
    if (name.empty()) return false;
    std::filesystem::path p(name);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    // Components are checked one by one, so "a/../b" is refused even though it would end inside
    // the folder.
    for (const auto& part : p)
        if (part == "..") return false;
    // Backslashes are separators in catalogues written elsewhere.
    return name.find("..\\") == std::string::npos && name.find('\\') != 0;
}

}  // namespace data
