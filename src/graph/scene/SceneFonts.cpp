#include "graph/scene/SceneFonts.h"

#include "data/document/ResourcePath.h"

#include <osgDB/FileUtils>

#include <filesystem>
#include <system_error>

namespace scene
{
std::string findFontFile(const std::string& relative)
{
    if (relative.empty()) return relative;
    std::error_code ec;
    const auto readable = [&ec](const std::string& path)
    { return std::filesystem::is_regular_file(path, ec); };
    if (readable(relative)) return relative;
    const std::string beside = data::getResourcePath(relative);
    if (readable(beside)) return beside;
    // Last the scene library's own data path (OSG_FILE_PATH and what code added to it).
    const std::string found = osgDB::findDataFile(relative);
    return found.empty() ? relative : found;
}

}  // namespace scene
