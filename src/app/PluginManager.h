#pragma once

#include "app/Plugin.h"
#include "app/ProductInfo.h"

#include "base/Lock.h"
#include "base/Object.h"
#include "base/SharedPtr.h"
#include "base/Singleton.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace plug
{
//! One loaded shared library.
class CSharedLibrary : public tvk::base::CObject
{
public:
    CSharedLibrary() = default;
    ~CSharedLibrary() override;
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    //! Loads the library (freeing one loaded before); false with a log line on failure.
    bool load(const std::string& path);
    //! The symbol's address; null with a log line when it is missing.
    void* getSymbol(const std::string& name);
    //! Unloads the library.
    void free();
    //! Leaves the library loaded for the rest of the process: code of it may still be
    //! in use (windows it made, the vtables of its objects).
    void keepLoaded() { m_handle = nullptr; }

    bool isLoaded() const { return m_handle != nullptr; }
    const std::string& getPath() const { return m_path; }

private:
    std::string m_path;
    void* m_handle = nullptr;
};

//! Loads the plug-in libraries of the plug-in folder, lets them register their
//! factories, creates and initialises the plug-ins and hands each a block of command ids.
class CPluginManager : public tvk::base::CSingleton<CPluginManager, 512>,
                       public tvk::base::CLibraryLockableClass<CPluginManager>
{
public:
    CPluginManager() = default;
    ~CPluginManager();
    CPluginManager(const CPluginManager&) = delete;
    CPluginManager& operator=(const CPluginManager&) = delete;

    void setProductInfo(const app::CProductInfo& info);
    void setCommandIds(int first, int blockSize);
    void setPluginDir(const std::string& folder);
    const std::string& getPluginDir() const { return m_pluginDir; }

    //! Loads every "*.so" of the plug-in folder that passes the checks; answers the
    //! number of plug-ins left. Never throws; every refusal is logged.
    int loadPlugins();
    //! The plug-in folder or the libraries in it that the last loadPlugins refused as
    //! unsafe (isSafeLocation), in the order met.
    const std::vector<std::string>& getRefusedLocations() const { return m_refused; }

    //! The registration a library's registerPlugin calls; false when the name is taken.
    bool registerFactory(const std::string& name, CPlugin* (*create)(int),
                         void (*destroy)(CPlugin*));

    CPlugin* findPlugin(const std::string& name);
    CPlugin* findPluginById(int blockStart);
    std::string pluginName(int blockStart);
    void pluginNames(std::vector<std::string>& names);

    //! The start of the block that holds id, or -1 outside the handed-out range.
    int blockStart(int id) const;
    //! The offset of id within its block, or -1 outside the handed-out range.
    int blockOffset(int id) const;

    //! Destroys every plug-in and forgets them; the libraries stay loaded.
    void unloadAll();

    //! Whether a folder or file may be trusted with code: not writable by others than
    //! its owner. Logs the refusal.
    static bool isSafeLocation(const std::string& path);

private:
    int m_parts = PART_PANEL | PART_MENU | PART_TOOLBAR;
    std::string m_pluginDir;
    int m_firstCommandId = 30000;
    int m_nextCommandId = 30000;
    int m_blockSize = 100;
    std::map<std::string, SPluginFactory> m_factories;
    std::map<int, std::string> m_blocks;
    std::list<tvk::base::CSharedPtr<CSharedLibrary>> m_libraries;
    std::vector<std::string> m_refused;
    app::CProductInfo m_info{std::string(), 1, 0};
};

}  // namespace plug
