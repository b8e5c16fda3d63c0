#pragma once

#include "base/Object.h"
#include "data/storage/EntryFlags.h"
#include "module/Signal.h"

#include <cstdint>
#include <deque>

namespace data
{
class CUndoProvider;

//! Enough of a document's earlier state to put it back; may chain further
//! snapshots restored together with it. Owns its chain.
class CSnapshot : public tvk::base::CObject
{
public:
    CSnapshot(int type, CUndoProvider* provider) : m_type(type), m_provider(provider) {}
    CSnapshot(const CSnapshot&) = delete;
    CSnapshot& operator=(const CSnapshot&) = delete;
    //! Destroys the chained snapshots first.
    ~CSnapshot() override;

    //! Bytes the snapshot occupies, without its chain.
    virtual std::int64_t getSize() = 0;

    int getSequenceNumber() const { return m_sequence; }
    void setSequenceNumber(int n) { m_sequence = n; }
    int getType() const { return m_type; }
    CUndoProvider* getProvider() const { return m_provider; }
    CSnapshot* getNext() const { return m_next; }
    //! Appends a chain at the end of this one and takes it over.
    void addSnapshot(CSnapshot* snapshot);

private:
    int m_sequence = 0;
    int m_type;
    CUndoProvider* m_provider;
    CSnapshot* m_next = nullptr;
};

//! Makes and restores the snapshots of the data it owns.
class CUndoProvider
{
public:
    CUndoProvider(int entryId = 0, bool invalidate = false)
        : m_entryId(entryId), m_invalidate(invalidate)
    {
    }
    virtual ~CUndoProvider() = default;

    //! A new snapshot of the current state of what snapshot would overwrite.
    virtual CSnapshot* makeSnapshot(CSnapshot* snapshot) = 0;
    //! Puts the snapshot's state back.
    virtual void restore(CSnapshot* snapshot) = 0;

    //! The storage entry invalidated after a restore, when getInvalidate() is set.
    int getEntryId() const { return m_entryId; }
    bool getInvalidate() const { return m_invalidate; }

protected:
    int m_entryId;
    bool m_invalidate;
};

//! Entry 558: the undo and redo stacks within a memory budget. Snapshots arrive
//! with SaveSnapshotSignal; the history is dropped when the patient data changes.
class CUndoManager : public tvk::base::CObject
{
public:
    static constexpr int DEFAULT_BUDGET = 50000000;

    CUndoManager();
    CUndoManager(const CUndoManager&) = delete;
    CUndoManager& operator=(const CUndoManager&) = delete;
    ~CUndoManager() override;

    bool hasData() const { return false; }

    //! Takes the snapshot over. Ignored while a snapshot is being restored.
    void push(CSnapshot* snapshot);
    //! Restores the newest snapshot of the type (0: of any type).
    void undo(int type = 0);
    void redo();
    //! Empties both stacks.
    void clear();
    //! Drops the history when the patient data changed; when every flag carries 4 (new
    //! values, same geometry) only the steps that hold label snapshots.
    void update(const CEntryChanges& changes);

    int getUndoSize() const { return int(m_undo.size()); }
    int getRedoSize() const { return int(m_redo.size()); }
    //! Bytes of every snapshot of both stacks, chains included.
    std::int64_t getMemoryInUse() const { return m_memory; }
    std::int64_t getBudget() const { return m_budget; }
    //! A smaller budget takes effect at the next push.
    void setBudget(std::int64_t bytes) { m_budget = bytes; }
    //! Types of the undo stack, oldest first.
    std::deque<int> getUndoTypes() const;

    tvk::mod::CSignal<void>& getChangedSignal() { return m_changed; }

private:
    using tStack = std::deque<CSnapshot*>;

    //! Restores s and its chain head first; returns the opposite chain.
    CSnapshot* restore(CSnapshot* s);
    void clearStack(tStack& stack);
    //! Deletes every step of stack whose chain holds a snapshot of type.
    void dropSteps(tStack& stack, int type);
    std::int64_t recount() const;

    tvk::mod::CSignal<void> m_changed;
    std::int64_t m_memory = 0;
    std::int64_t m_budget = DEFAULT_BUDGET;
    int m_counter = 0;
    tStack m_undo;
    tStack m_redo;
    bool m_restoring = false;
    tvk::mod::CSignalConnection m_pushConnection;
    tvk::mod::CSignalConnection m_undoConnection;
    tvk::mod::CSignalConnection m_redoConnection;
};

}  // namespace data
