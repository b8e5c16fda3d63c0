/*
 * Keeps every signal connection an observer makes, with its signal, so that destruction can
 * disconnect each one.
 */
#include "data/storage/EntryObserver.h"

namespace data
{
CEntryObserver::~CEntryObserver()
{
    // Holding the lock keeps connect() from adding a pair while the list is walked and cleared.
    CLock guard(this);
    for (auto& c : m_connections) c.first->disconnect(c.second);
    m_connections.clear();
}

void CEntryObserver::connect(CStorageEntry* entry)
{
    if (!entry) return;
    CLock guard(this);
    CStorageEntry::tSignal& signal = entry->getSignal();
    m_connections.emplace_back(&signal, signal.connect(this, &CEntryObserver::changed));
}

}  // namespace data
