#include "base/Singleton.h"

#include <cstdlib>
#include <list>
#include <mutex>

namespace tvk::base::detail
{
namespace
{
using TLifetimeList = std::list<CSingletonLifetime*>;
TLifetimeList* g_list = nullptr;

// Two singletons of different classes may be created at once on two threads;
// each holds only its own creation lock, so the list has one of its own.
std::mutex& listMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

void atExitDestroyLast()
{
    CSingletonLifetime* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(listMutex());
        if (!g_list || g_list->empty()) return;
        record = g_list->back();
        g_list->pop_back();
        if (g_list->empty())
        {
            delete g_list;
            g_list = nullptr;
        }
    }
    // Outside the list lock: a destructor may make a fresh singleton (the log).
    delete record;
}
} // namespace

void registerSingletonLifetime(CSingletonLifetime* record)
{
    {
        std::lock_guard<std::mutex> guard(listMutex());
        if (!g_list) g_list = new TLifetimeList;
        auto it = g_list->begin();
        while (it != g_list->end() && (*it)->getLongevity() >= record->getLongevity()) ++it;
        g_list->insert(it, record);
    }
    std::atexit(&atExitDestroyLast);
}

} // namespace tvk::base::detail
