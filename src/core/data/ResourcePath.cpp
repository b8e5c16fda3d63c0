/*
 * Finds the program's folder through the Linux /proc/self/exe link, and checks resource names
 * taken from catalogues before they are joined to a folder.
 */
#include "data/ResourcePath.h"

#include <filesystem>
#include <system_error>

namespace data
{
std::string getProgramDirectory()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current working directory is used.
    if (ec) return fs::current_path(ec).string();
    fs::path dir = exe.parent_path();
    // This is a substring match: /opt/app/bin/tool and /opt/app/sbin/tool both give /opt/app,
    // while /opt/app/tool also gives /opt/app.
    if (dir.filename().string().find("bin") != std::string::npos) dir = dir.parent_path();
    return dir.string();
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
    for (const auto& part : p)
        if (part == "..") return false;
    // Backslashes are separators in catalogues written elsewhere.
    return name.find("..\\") == std::string::npos && name.find('\\') != 0;
}

} // namespace data
