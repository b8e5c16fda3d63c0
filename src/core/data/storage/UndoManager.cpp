#include "data/storage/UndoManager.h"

#include "data/document/GlobalSignals.h"
#include "data/storage/Storage.h"
#include "data/storage/StorageIds.h"
#include "data/volume/RegionData.h"

#include <algorithm>
#include <memory>

namespace data
{
namespace
{
//! Bytes of a snapshot and its whole chain.
std::int64_t chainSize(CSnapshot* s)
{
    std::int64_t size = 0;
    for (; s; s = s->getNext()) size += s->getSize();
    return size;
}

//! Marks a restore in progress for its scope, also when it throws.
class CRestoring
{
public:
    explicit CRestoring(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~CRestoring() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};
}  // namespace

CSnapshot::~CSnapshot() { delete m_next; }

void CSnapshot::addSnapshot(CSnapshot* snapshot)
{
    CSnapshot* last = this;
    while (last->m_next) last = last->m_next;
    last->m_next = snapshot;
}

CUndoManager::CUndoManager()
{
    m_pushConnection = SaveSnapshotSignal::getInstance()->connect(this, &CUndoManager::push);
    m_undoConnection = UndoSignal::getInstance()->connect(this, &CUndoManager::undo);
    m_redoConnection = RedoSignal::getInstance()->connect(this, &CUndoManager::redo);
}

CUndoManager::~CUndoManager()
{
    // The global signals outlive the storage; a manager that dies earlier must not
    // stay connected to them.
    SaveSnapshotSignal::getInstance()->disconnect(m_pushConnection);
    UndoSignal::getInstance()->disconnect(m_undoConnection);
    RedoSignal::getInstance()->disconnect(m_redoConnection);
    clearStack(m_undo);
    clearStack(m_redo);
}

void CUndoManager::clearStack(tStack& stack)
{
    for (CSnapshot* s : stack) delete s;
    stack.clear();
    m_memory = recount();
}

std::int64_t CUndoManager::recount() const
{
    // An opposite snapshot need not be the size of the one it replaces (a region
    // snapshot of noise against one of an empty volume), so sizes are never carried over.
    std::int64_t total = 0;
    for (CSnapshot* s : m_undo) total += chainSize(s);
    for (CSnapshot* s : m_redo) total += chainSize(s);
    return total;
}

void CUndoManager::push(CSnapshot* snapshot)
{
    if (!snapshot) return;
    if (m_restoring)
    {
        // A provider's restore may fire edits that push their own snapshots; they
        // would cut the history being walked.
        delete snapshot;
        return;
    }
    clearStack(m_redo);

    std::int64_t need = chainSize(snapshot) + m_memory;
    while (need > m_budget && !m_undo.empty())
    {
        CSnapshot* oldest = m_undo.front();
        need -= chainSize(oldest);
        m_undo.pop_front();
        delete oldest;
    }
    if (need > m_budget)
    {
        delete snapshot;
        m_memory = recount();
        m_changed.invoke();
        return;
    }
    snapshot->setSequenceNumber(++m_counter);
    m_undo.push_back(snapshot);
    m_memory = need;
    m_changed.invoke();
}

CSnapshot* CUndoManager::restore(CSnapshot* s)
{
    CUndoProvider* provider = s->getProvider();
    std::unique_ptr<CSnapshot> opposite(provider->makeSnapshot(s));
    provider->restore(s);
    if (provider->getInvalidate())
    {
        CDataStorage* storage = CDataStorage::getInstance();
        storage->invalidate(storage->getEntry(provider->getEntryId(), ENTRY_READ).entry, 0);
    }
    if (CSnapshot* next = s->getNext())
    {
        CSnapshot* nextOpposite = restore(next);
        if (opposite)
            opposite->addSnapshot(nextOpposite);
        else
            opposite.reset(nextOpposite);
    }
    return opposite.release();
}

void CUndoManager::undo(int type)
{
    auto found = m_undo.end();
    for (auto it = m_undo.end(); it != m_undo.begin();)
    {
        --it;
        if (type == 0 || (*it)->getType() == type)
        {
            found = it;
            break;
        }
    }
    if (found != m_undo.end())
    {
        CSnapshot* s = *found;
        CSnapshot* opposite = nullptr;
        {
            // A throwing restore leaves s where it was and drops the partial opposite.
            CRestoring guard(m_restoring);
            opposite = restore(s);
        }
        if (opposite) m_redo.push_front(opposite);
        // Found again: the restore ran foreign code that may have moved the stacks.
        auto it = std::find(m_undo.begin(), m_undo.end(), s);
        if (it != m_undo.end())
        {
            m_undo.erase(it);
            delete s;
        }
        m_memory = recount();
    }
    m_changed.invoke();
}

void CUndoManager::redo()
{
    if (m_redo.empty()) return;
    CSnapshot* r = m_redo.front();
    CSnapshot* opposite = nullptr;
    {
        CRestoring guard(m_restoring);
        opposite = restore(r);
    }
    auto it = std::find(m_redo.begin(), m_redo.end(), r);
    if (it != m_redo.end())
    {
        m_redo.erase(it);
        delete r;
    }
    if (opposite) m_undo.push_back(opposite);
    m_memory = recount();
    m_changed.invoke();
}

void CUndoManager::clear()
{
    clearStack(m_undo);
    clearStack(m_redo);
    m_changed.invoke();
}

void CUndoManager::update(const CEntryChanges& changes)
{
    if (!changes.hasChanged(Storage::PatientData)) return;
    // Flag 4 on every change: new values, same geometry; the planning and its history stay.
    // The labels went with the old values (the region data clears them), and so do the
    // steps that would bring back labels made from those.
    if (changes.checkFlagsAll(4))
    {
        dropSteps(m_undo, REGION_SNAPSHOT_TYPE);
        dropSteps(m_redo, REGION_SNAPSHOT_TYPE);
        return;
    }
    clearStack(m_undo);
    clearStack(m_redo);
}

void CUndoManager::dropSteps(tStack& stack, int type)
{
    const auto holds = [type](CSnapshot* s)
    {
        for (; s; s = s->getNext())
            if (s->getType() == type) return true;
        return false;
    };
    for (auto it = stack.begin(); it != stack.end();)
    {
        if (!holds(*it))
        {
            ++it;
            continue;
        }
        delete *it;
        it = stack.erase(it);
    }
    m_memory = recount();
}

std::deque<int> CUndoManager::getUndoTypes() const
{
    std::deque<int> types;
    for (CSnapshot* s : m_undo) types.push_back(s->getType());
    return types;
}

}  // namespace data
