/*
 * Implements the host's half of the plug-in interface: lazy creation of a plug-in's GUI and parts,
 * a wrapper over dlopen, dlsym and dlclose, and the manager that finds, loads, creates and
 * initialises plug-ins. loadPlugins runs in fixed stages under the class lock: check the folder,
 * list and sort its .so files, check, load and version-test each, call its registerPlugin, then
 * create an instance for every registered factory and finally call init on each, handing the
 * survivors a command-id block. A failure at any stage erases the factory entry, so after
 * loadPlugins the factory table holds only plug-ins that passed every stage.
 */
#include "app/PluginManager.h"

#include "base/Log.h"
#include "data/storage/Storage.h"
#include "graph/scene/AppMode.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace plug
{
namespace
{
const char* const LIBRARY_SUFFIX = ".so";

// dlerror() gives a text, not a number; the log keeps the number the format asks for
// (errno of the loader) and the text after it.
std::string loaderError()
{
    const char* text = dlerror();
    return std::to_string(errno) + (text ? std::string(" (") + text + ")" : std::string());
}
}  // namespace

// ---------------------------------------------------------------------------
// Host-side operations of the plug-in classes

CPluginPanel::~CPluginPanel() = default;
CPluginMenu::~CPluginMenu() = default;
CPluginToolbar::~CPluginToolbar() = default;
CPluginGUI::~CPluginGUI() = default;

CPlugin::CPlugin(int parts)
    : parts(parts), context(new CPluginContext), services(new CPluginServices)
{
}

CPlugin::~CPlugin() { delete gui; }

// A null or throwing createGUI is not cached: gui stays null and the next call asks the plug-in
// again. A GUI that is made gets the plug-in's parts mask and its context and services pointers.
CPluginGUI* CPlugin::getGUI()
{
    if (gui) return gui;
    try
    {
        gui = createGUI(parts);
    }
    catch (...)
    {
        gui = nullptr;
    }
    if (!gui) return nullptr;
    gui->parts = parts;
    gui->services = services;
    gui->context = context;
    return gui;
}

namespace
{
// Creates a part once: hooks run in order and any exception gives null.
template <class TPart, class TCreate, class TPartHook, class TGuiHook>
TPart* makePart(CPluginGUI& gui, TPart*& part, int bit, TCreate create, TPartHook partHook,
                TGuiHook guiHook)
{
    // An existing part is answered as is; a clear bit answers the still-null part, so create is
    // never called for a part the GUI was not given.
    if (part || !(gui.parts & bit)) return part;
    try
    {
        // create points to a virtual member, so the plug-in's override runs.
        TPart* made = (gui.*create)(gui.context);
        if (!made) return nullptr;
        made->services = gui.services;
        (made->*partHook)();
        (gui.*guiHook)(made);
        // part is stored only after both hooks have returned: a null result or a throw leaves it
        // null, and the next request calls create again.
        part = made;
    }
    catch (...)
    {
        return nullptr;
    }
    return part;
}
}  // namespace

CPluginPanel* CPluginGUI::getPanel()
{
    return makePart(*this, panel, PART_PANEL, &CPluginGUI::createPanel, &CPluginPanel::onCreated,
                    &CPluginGUI::onPanelCreated);
}

CPluginMenu* CPluginGUI::getMenu()
{
    return makePart(*this, menu, PART_MENU, &CPluginGUI::createMenu, &CPluginMenu::onCreated,
                    &CPluginGUI::onMenuCreated);
}

CPluginToolbar* CPluginGUI::getToolbar()
{
    return makePart(*this, toolbar, PART_TOOLBAR, &CPluginGUI::createToolbar,
                    &CPluginToolbar::onCreated, &CPluginGUI::onToolbarCreated);
}

// ---------------------------------------------------------------------------
// Shared library

CSharedLibrary::~CSharedLibrary() { free(); }

bool CSharedLibrary::load(const std::string& path)
{
    free();
    m_path = path;
    // Clearing the pending error first makes loaderError report this call's failure. RTLD_NOW
    // resolves every undefined symbol at once, so a library that needs absent host symbols fails
    // here; RTLD_LOCAL keeps its symbols from resolving references of libraries loaded later.
    dlerror();
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle) return true;
    tvk::base::logNote("Failed to load the shared library " + path +
                       ", error code = " + loaderError());
    return false;
}

void* CSharedLibrary::getSymbol(const std::string& name)
{
    if (!m_handle) return nullptr;
    dlerror();
    void* address = dlsym(m_handle, name.c_str());
    if (address) return address;
    tvk::base::logNote("Cannot find symbol " + name + " in the shared library " + m_path +
                       ", error code = " + loaderError());
    return nullptr;
}

void CSharedLibrary::free()
{
    if (!m_handle) return;
    if (dlclose(m_handle) != 0) tvk::base::logNote("Failed to free the shared library " + m_path);
    // The handle is dropped even when dlclose fails, so a second free does nothing.
    m_handle = nullptr;
}

// ---------------------------------------------------------------------------
// Manager

CPluginManager::~CPluginManager() { unloadAll(); }

void CPluginManager::setProductInfo(const app::CProductInfo& info)
{
    CLock guard;
    m_info.name = info.name;
    m_info.major = info.major;
    m_info.minor = info.minor;
    m_info.stage = info.stage;
}

void CPluginManager::setCommandIds(int first, int blockSize)
{
    CLock guard;
    // The next id restarts at first, so the blocks that loadPlugins hands out begin at first.
    m_firstCommandId = m_nextCommandId = first;
    m_blockSize = blockSize;
}

void CPluginManager::setPluginDir(const std::string& folder)
{
    CLock guard;
    m_pluginDir = folder;
}

bool CPluginManager::isSafeLocation(const std::string& path)
{
    struct stat info
    {
    };
    // stat follows a symbolic link, so the mode tested is the target's; a path that cannot be
    // stat'ed is refused without a log line. Only the group-write and other-write bits decide:
    // mode 0755 passes, 0775 and 0757 are refused.
    if (stat(path.c_str(), &info) != 0) return false;
    if (info.st_mode & (S_IWGRP | S_IWOTH))
    {
        tvk::base::logNote("Error: Refusing the plugin location " + path +
                           ", others than its owner can write to it");
        return false;
    }
    return true;
}

bool CPluginManager::registerFactory(const std::string& name, CPlugin* (*create)(int),
                                     void (*destroy)(CPlugin*))
{
    CLock guard;
    // An empty name, a null create or a name already registered is refused; destroy may be null.
    // The instance stays null until loadPlugins creates it.
    if (name.empty() || !create || m_factories.count(name)) return false;
    SPluginFactory factory;
    factory.create = create;
    factory.destroy = destroy;
    m_factories.emplace(name, factory);
    return true;
}

int CPluginManager::loadPlugins()
{
    CLock guard;
    m_refused.clear();
    const auto trusted = [this](const std::string& path)
    {
        if (isSafeLocation(path)) return true;
        m_refused.push_back(path);
        return false;
    };
    std::error_code error;
    // An unset folder or one that is not a directory answers 0 without a log line; the error_code
    // overloads keep the filesystem calls from throwing.
    if (m_pluginDir.empty() || !fs::is_directory(m_pluginDir, error)) return 0;
    if (!trusted(m_pluginDir)) return 0;

    // The folder is walked by path: the working directory stays as it is.
    std::vector<fs::path> files;
    // The walk stops at the first iteration error and keeps the files found so far. Only the last
    // extension counts: "a.so" is taken, "a.so.1" is not.
    for (fs::directory_iterator it(m_pluginDir, error), end; !error && it != end;
         it.increment(error))
    {
        if (it->path().extension() == LIBRARY_SUFFIX && it->is_regular_file(error))
            files.push_back(it->path());
    }
    // Sorting fixes the load order, so when two libraries register the same name, the factory from
    // the first file name keeps it.
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files)
    {
        const std::string name = file.filename().string();
        const std::string path = m_pluginDir + "/" + name;
        if (!trusted(path)) continue;
        tvk::base::CSharedPtr<CSharedLibrary> library(new CSharedLibrary);
        if (!library->load(path)) continue;
        auto version = reinterpret_cast<tGetPluginVersion>(library->getSymbol("getPluginVersion"));
        if (!version) continue;
        // Only the host's major version is compared; minor and stage play no part.
        if (version() != m_info.major)
        {
            tvk::base::logNote("Error: Wrong plugin version number " + name);
            continue;
        }
        auto registration = reinterpret_cast<tRegisterPlugin>(library->getSymbol("registerPlugin"));
        if (!registration) continue;

        // The names known before the call let the rollback below tell this library's registrations
        // from earlier ones.
        std::set<std::string> before;
        for (const auto& entry : m_factories) before.insert(entry.first);
        bool registered = false;
        try
        {
            registered = registration(this);
        }
        catch (...)
        {
            registered = false;
        }
        if (registered)
        {
            m_libraries.push_back(library);
            continue;
        }
        // What a refused library registered points into it: forget it before unloading.
        for (auto it = m_factories.begin(); it != m_factories.end();)
            it = before.count(it->first) ? std::next(it) : m_factories.erase(it);
        tvk::base::logNote("Error: Plugin registration failed " + name);
    }

    // Every factory still without an instance is created with the host's parts mask, all three
    // parts; a null or throwing create removes the entry.
    for (auto it = m_factories.begin(); it != m_factories.end();)
    {
        SPluginFactory& factory = it->second;
        if (!factory.instance)
        {
            try
            {
                factory.instance = factory.create(m_parts);
            }
            catch (...)
            {
                factory.instance = nullptr;
            }
        }
        if (factory.instance)
        {
            ++it;
            continue;
        }
        tvk::base::logNote("Error: Cannot create the " + it->first + " plugin");
        it = m_factories.erase(it);
    }

    // init runs only once every instance exists, in name order, so init can reach any other
    // created plug-in through findPlugin. A refused plug-in is destroyed with its factory's
    // destroy when there is one, and its entry is erased.
    for (auto it = m_factories.begin(); it != m_factories.end();)
    {
        CPlugin* plugin = it->second.instance;
        bool ready = false;
        try
        {
            ready = plugin->init(this);
        }
        catch (...)
        {
            ready = false;
        }
        if (!ready)
        {
            tvk::base::logNote("Warning: Cannot load the " + it->first +
                               " plugin due to its dependencies");
            if (it->second.destroy) it->second.destroy(plugin);
            it = m_factories.erase(it);
            continue;
        }
        plugin->services->appMode = scene::CAppMode::getInstance();
        plugin->services->storage = data::CDataStorage::getInstance();
        // Blocks go out in name order among the ready plug-ins: with first id 30000 and block size
        // 100, the first gets 30000 and the next 30100.
        plugin->context->firstCommandId = m_nextCommandId;
        // The block table holds the registered name: the name the lookups use.
        m_blocks[m_nextCommandId] = it->first;
        m_nextCommandId += m_blockSize;
        ++it;
    }
    return int(m_factories.size());
}

CPlugin* CPluginManager::findPlugin(const std::string& name)
{
    CLock guard;
    auto it = m_factories.find(name);
    // Null both for an unknown name and for a registered factory that has no instance yet.
    return it == m_factories.end() ? nullptr : it->second.instance;
}

CPlugin* CPluginManager::findPluginById(int blockStart)
{
    CLock guard;
    auto block = m_blocks.find(blockStart);
    if (block == m_blocks.end()) return nullptr;
    return findPlugin(block->second);
}

std::string CPluginManager::pluginName(int blockStart)
{
    CLock guard;
    auto block = m_blocks.find(blockStart);
    // An unknown block start answers the text "not found", not an empty string.
    return block == m_blocks.end() ? std::string("not found") : block->second;
}

void CPluginManager::pluginNames(std::vector<std::string>& names)
{
    CLock guard;
    names.clear();
    for (const auto& entry : m_factories) names.push_back(entry.first);
}

int CPluginManager::blockStart(int id) const
{
    // No lock is taken here. With first id 30000 and block size 100, id 30217 gives block start
    // 30000 + 100 * (217 / 100) = 30200 and offset 17; a block size of zero or less, or an id
    // below the first id, gives -1.
    if (m_blockSize <= 0 || id < m_firstCommandId || id > m_nextCommandId + m_blockSize) return -1;
    return m_firstCommandId + m_blockSize * ((id - m_firstCommandId) / m_blockSize);
}

int CPluginManager::blockOffset(int id) const
{
    if (m_blockSize <= 0 || id < m_firstCommandId || id > m_nextCommandId + m_blockSize) return -1;
    return (id - m_firstCommandId) % m_blockSize;
}

void CPluginManager::unloadAll()
{
    CLock guard;
    for (auto& entry : m_factories)
    {
        SPluginFactory& factory = entry.second;
        // Instances are destroyed before the libraries are let go, since their destroy code lives
        // in those libraries; an instance whose factory has no destroy is only forgotten.
        if (factory.instance && factory.destroy)
        {
            factory.destroy(factory.instance);
            factory.instance = nullptr;
        }
    }
    m_factories.clear();
    m_blocks.clear();
    // keepLoaded drops each handle, so releasing the shared pointers never reaches dlclose.
    for (auto& library : m_libraries) library->keepLoaded();
    m_libraries.clear();
}

}  // namespace plug
