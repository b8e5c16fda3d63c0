#pragma once

#include "data/storage/StorableData.h"

#include "base/Object.h"
#include "base/SharedPtr.h"
#include "module/BlockChannel.h"
#include "module/Channel.h"
#include "base/Progress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace data
{
class CDataStorage;
class CStorableFactory;

//! Entry 2000: the ids a workspace saves, in file order. Survives every reset.
class CSavedEntries : public tvk::base::CObject
{
public:
    using tIds = std::vector<int>;

    virtual bool hasData() const { return !m_ids.empty(); }
    virtual void reset() {}

    tIds& getIds() { return m_ids; }
    const tIds& getIds() const { return m_ids; }

private:
    tIds m_ids;
};

//! Reads through another channel and can look at coming bytes without consuming
//! them: a reader can then test whether an optional block follows.
class CLookaheadChannel : public tvk::mod::CWrappingChannel
{
public:
    explicit CLookaheadChannel(tvk::mod::CChannel* channel);

    //! Copies the next length bytes without consuming them; false when fewer remain.
    bool peek(void* buffer, int length);

    bool wait(int timeoutMs) override;
    void disconnect() override;
    bool isInputReady(int timeoutMs) override;
    int read(void* buffer, int length) override;
    bool write(const void* buffer, int length) override;

private:
    std::vector<unsigned char> m_pending;
};

//! True when the next block of a workspace being read is named name; reads nothing.
//! Lets a reader take an optional block that older files lack (false without a
//! look-ahead channel below the serializer).
bool nextBlockIs(tSerializer& s, const char* name);

//! Writes and reads a workspace: the entity header, block "SerializationManager"
//! with the format value and the listed ids, the blocks of each listed entry, and
//! the terminal block. The progress callback is called after each entry.
class CSerializationManager : public tvk::mod::CProgress
{
public:
    using tIds = std::vector<int>;

    static constexpr const char* BLOCK_NAME = "SerializationManager";
    static constexpr std::int32_t FORMAT = 60;

    //! Works on the given storage; null means the storage singleton.
    explicit CSerializationManager(CDataStorage* storage = nullptr);

    //! Writes the listed entries that hold data. False when the progress callback
    //! cancelled: the output then ends after the last entry written, without terminal block.
    bool serialize(tSerializer& s, const tIds& ids);

    //! Reads a whole workspace; ids receives the file's list. False when cancelled.
    bool deserialize(tSerializer& s, tIds& ids);

    //! First half of deserialize: entity header, header block, format value and the
    //! list, which may name only entries with a stored form. Touches no entry.
    void readHeader(tSerializer& s, tIds& ids);
    //! Second half: reads the listed entries and the terminal block. False when cancelled.
    bool readEntries(tSerializer& s, const tIds& ids);

    //! The format value written, or the one read.
    std::int32_t getFormat() const { return m_format; }

    //! Names of the blocks that entry id writes, in file order; empty for an id
    //! without a stored form. An optional block a reader recognises is not listed.
    static const std::vector<std::string>& getStoredBlocks(int id);
    //! True for the ids whose entries have a block form of their own.
    static bool hasStoredForm(int id) { return !getStoredBlocks(id).empty(); }

    //! Walks the blocks that follow the header block up to the terminal block and
    //! answers why they cannot be read as the listed entries: an entry whose block
    //! is missing or out of order, or a container that cannot be walked. Empty when
    //! every listed entry finds its blocks, as the readers would look for them. look, when
    //! given, sees each block on the way.
    static std::string checkEntryBlocks(tvk::mod::CChannel* channel, const tIds& ids,
                                        const tvk::mod::tBlockLook& look = {});

private:
    CDataStorage& storage();

    CDataStorage* m_storage;
    std::int32_t m_format = FORMAT;
};

//! Saves the listed entries into a workspace file. The file is first written beside
//! the target and renamed over it only when complete: after a failure or a cancel the
//! old file is untouched and false is returned, with why in reason when given (the
//! path and the system's words; empty after a cancel). Clears the undo history only
//! when the file was replaced. Path in UTF-8. The progress callback hears of every entry
//! and every plane of a volume written, and of every few megabytes written, over one
//! fixed range whose share follows the voxels encoded; when it asks to stop, the save
//! ends at once.
bool saveWorkspace(const std::string& path, const CSerializationManager::tIds& ids,
                   const tvk::mod::CProgress::TProgressFunc& progress,
                   CDataStorage* storage = nullptr, std::string* reason = nullptr);

//! Loads a workspace file. The whole file is read into a storage aside (header, list and
//! every listed entry), and only then do its entries take the place of storage's, so that
//! a file that cannot be read whole, or a load cancelled at any point, leaves the storage
//! as it was. Clears the undo history. False on failure, with a text for the user in
//! message when given. The progress callback hears of every few megabytes read and of
//! every plane of a volume decoded, checks and read alike, over one fixed range whose
//! share follows the work: the bytes read and the voxels decoded, however few bytes held
//! them. When it asks to stop, the load ends at once. changed tells whether the storage
//! was replaced.
bool loadWorkspace(const std::string& path, const tvk::mod::CProgress::TProgressFunc& progress,
                   CDataStorage* storage = nullptr, std::string* message = nullptr,
                   bool* changed = nullptr);

//! Registers entry 2000 with an empty list (the extended examination fills it).
void registerSavedEntries(CStorableFactory& factory);

}  // namespace data
