/*
 * Saves and restores a chosen set of storage entries through a binary serializer. Writing emits a
 * header block with a format number and the ids of entries that hold data, followed by each
 * entry's own serialized form. Reading checks the header and every listed id before any entry is
 * reset, then resets, reads and invalidates each entry in list order. CLookaheadChannel wraps a
 * channel so that bytes taken by peek are handed out again by later reads, letting the reader
 * inspect a block header without consuming it. saveWorkspace and loadWorkspace tie this to files
 * and clear the undo history afterwards.
 */
#include "data/SerializationManager.h"

#include "data/ObjectPtr.h"
#include "data/StorableFactory.h"
#include "data/Storage.h"
#include "data/UndoManager.h"

#include "base/Log.h"
#include "module/BlockChannel.h"
#include "module/SafeFile.h"
#include "module/Serializer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace data
{
using tvk::mod::Serializer::CReadFailed;
using tvk::mod::Serializer::CWriteFailed;

// ------------------------------------------------------------------ look-ahead channel

CLookaheadChannel::CLookaheadChannel(tvk::mod::CChannel* channel)
    : tvk::mod::CChannel(channel ? channel->getFlags() : 0,
                         channel ? channel->getType() : TYPE_NONE),
      m_channel(channel)
{
}

bool CLookaheadChannel::peek(void* buffer, int length)
{
    if (length < 0 || !m_channel) return false;
    CLock guard(this);
    const std::size_t want = static_cast<std::size_t>(length);
    // Only the missing bytes are read. With 2 bytes pending and length 8, 6 are requested; if only
    // 4 arrive, 6 stay pending and peek fails, but nothing is lost for the next call.
    if (m_pending.size() < want)
    {
        const std::size_t have = m_pending.size();
        m_pending.resize(want);
        const int got = m_channel->read(m_pending.data() + have, static_cast<int>(want - have));
        m_pending.resize(have + static_cast<std::size_t>(std::max(got, 0)));
        if (m_pending.size() < want) return false;
    }
    // The bytes stay pending, so the next read returns them again.
    std::memcpy(buffer, m_pending.data(), want);
    return true;
}

bool CLookaheadChannel::wait(int timeoutMs)
{
    // Pending bytes count as available input even when the wrapped channel has nothing.
    return !m_pending.empty() || (m_channel && m_channel->wait(timeoutMs));
}

bool CLookaheadChannel::waitOutput(int timeoutMs)
{
    return m_channel && m_channel->waitOutput(timeoutMs);
}

void CLookaheadChannel::disconnect()
{
    // Buffered bytes are dropped so that nothing from the old connection reaches a later read.
    m_pending.clear();
    if (m_channel) m_channel->disconnect();
}

bool CLookaheadChannel::isConnected() { return m_channel && m_channel->isConnected(); }

bool CLookaheadChannel::isInputReady(int timeoutMs)
{
    return !m_pending.empty() || (m_channel && m_channel->isInputReady(timeoutMs));
}

int CLookaheadChannel::read(void* buffer, int length)
{
    if (length <= 0 || !m_channel) return 0;
    CLock guard(this);
    auto* out = static_cast<unsigned char*>(buffer);
    // Pending bytes are served first. With 3 pending and length 10, 3 come from the buffer and at
    // most 7 from the channel. A negative channel result counts as 0, so the return value is at
    // least what was buffered.
    const int fromPending =
        static_cast<int>(std::min<std::size_t>(m_pending.size(), std::size_t(length)));
    if (fromPending > 0)
    {
        std::memcpy(out, m_pending.data(), static_cast<std::size_t>(fromPending));
        m_pending.erase(m_pending.begin(), m_pending.begin() + fromPending);
    }
    if (fromPending == length) return length;
    const int got = m_channel->read(out + fromPending, length - fromPending);
    return fromPending + std::max(got, 0);
}

bool CLookaheadChannel::write(const void* buffer, int length)
{
    return m_channel && m_channel->write(buffer, length);
}

bool CLookaheadChannel::flush() { return m_channel && m_channel->flush(); }

// ------------------------------------------------------------------ manager

CSerializationManager::CSerializationManager(CDataStorage* storage) : m_storage(storage)
{
    setCounter(0);
    setMax(-1);
}

CDataStorage& CSerializationManager::storage()
{
    // A null storage pointer means the global storage instance.
    return m_storage ? *m_storage : *CDataStorage::getInstance();
}

bool CSerializationManager::hasStoredForm(int id)
{
    // Only these ids may appear in a file; readHeader refuses any other id before touching
    // storage.
    switch (id)
    {
        case Storage::DensityWindow:
        case Storage::PatientData:
        case Storage::PatientVOI:
        case Storage::AuxData:
        case Storage::AuxVOI:
        case Storage::RegionData:
        case Storage::Model1:
        case Storage::Model2:
        case Storage::Model3:
        case Storage::Model4:
        case Storage::DentalCurve:
        case Storage::AllImplants:
        case Storage::Curve2D:
            return true;
        default:
            return false;
    }
}

bool CSerializationManager::serialize(tSerializer& s, const tIds& ids)
{
    CResetGuard guard(this);
    setCounter(0);

    // Missing or empty entries are left out of the header, so the listed count matches the entry
    // blocks that follow.
    tIds kept;
    for (int id : ids)
    {
        CStorageEntry* entry = storage().getEntry(id, ENTRY_READ).entry;
        if (entry && entry->hasData()) kept.push_back(id);
    }
    setMax(static_cast<int>(kept.size()));

    // Raw serializers skip the entity framing, both the header and the terminal block.
    if (!s.isRaw() && !tvk::mod::writeEntityHeader(s.getBaseChannel())) throw CWriteFailed();
    s.beginWrite(BLOCK_NAME, 0, tvk::mod::Entity::CHUNK_SIZE);
    s.writeInt(FORMAT);
    s.writeUInt(static_cast<std::uint32_t>(kept.size()));
    for (int id : kept) s.writeInt(id);
    s.endWrite();

    for (int id : kept)
    {
        // The entry is looked up again; if it has disappeared since the filter, the write is
        // aborted with CWriteFailed.
        CStorageEntry* entry = storage().getEntry(id, ENTRY_READ).entry;
        if (!entry) throw CWriteFailed();
        entry->serialize(s);
        // A cancelled progress stops mid-file and returns false without writing the terminal
        // block.
        if (!progress()) return false;
    }
    if (!s.isRaw() && !tvk::mod::writeTerminalBlock(s.getBaseChannel())) throw CWriteFailed();
    return true;
}

void CSerializationManager::readHeader(tSerializer& s, tIds& ids)
{
    // The list is cleared first, so on any throw the caller's list is empty; the read ids are
    // swapped in only after every check passes.
    ids.clear();
    if (!s.isRaw() && !tvk::mod::readEntityHeader(s.getBaseChannel())) throw CReadFailed();
    s.beginRead(BLOCK_NAME);
    m_format = s.readInt();
    if (m_format != FORMAT) throw CReadFailed();
    const std::uint32_t count = s.readUInt();
    // No id can be listed twice usefully, so a longer list is damage.
    if (count > static_cast<std::uint32_t>(Storage::MAX_ID)) throw CReadFailed();
    tIds read;
    read.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) read.push_back(s.readInt());
    s.endRead();
    // The file names which entries are reset and overwritten: only those with a
    // stored form, refused before any entry is touched.
    for (int id : read)
        if (!hasStoredForm(id)) throw CReadFailed();
    ids.swap(read);
}

bool CSerializationManager::readEntries(tSerializer& s, const tIds& ids)
{
    setMax(static_cast<int>(ids.size()));
    for (int id : ids)
    {
        CStorageEntry* entry = storage().getEntry(id, ENTRY_READ).entry;
        if (!entry) throw CReadFailed();
        // Take in what is pending (a patient volume read just before clears the
        // models and implants) before reading, so it cannot wipe what is read now.
        try
        {
            entry->update();
        }
        catch (const tvk::base::CException& e)
        {
            // A failing update is only logged, and reading goes on.
            tvk::base::logNote(std::string("CSerializationManager::deserialize(): ") + e.what() +
                               ", Id = " + std::to_string(id));
        }
        if (CStorableData* data = entry->getData())
        {
            CStorageEntry::CDataLock lock(entry);
            // Existing data is reset under the entry's data lock, so the read starts from an empty
            // object.
            data->reset();
        }
        entry->deserialize(s);
        storage().invalidate(entry, 0);
        if (!progress()) return false;
    }
    // Whatever lies between the last entry and the terminal block is skipped.
    if (!s.isRaw() && !tvk::mod::skipToTerminalBlock(s.getBaseChannel())) throw CReadFailed();
    return true;
}

bool CSerializationManager::deserialize(tSerializer& s, tIds& ids)
{
    CResetGuard guard(this);
    setCounter(0);
    // The placement block after "CAllImplants" is optional; recognising it needs a
    // look at the next block header without consuming it.
    if (!s.isRaw() && !dynamic_cast<CLookaheadChannel*>(s.getBaseChannel()))
    {
        // The wrapper is made only when needed; a serializer already running on a
        // CLookaheadChannel is used as it is.
        tvk::base::CSharedPtr<tvk::mod::CChannel> lookahead(
            new CLookaheadChannel(s.getBaseChannel()));
        tvk::mod::CBinarySerializer reader(lookahead.get(), s.getFlags());
        readHeader(reader, ids);
        return readEntries(reader, ids);
    }
    readHeader(s, ids);
    return readEntries(s, ids);
}

// ------------------------------------------------------------------ file tasks

namespace
{
void clearUndoHistory(CDataStorage& storage)
{
    if (!storage.hasEntry(Storage::UndoManager)) return;
    CObjectPtr<CUndoManager> undo(storage.getEntry(Storage::UndoManager, ENTRY_READ));
    undo->clear();
}

}  // namespace

bool saveWorkspace(const std::string& path, const CSerializationManager::tIds& ids,
                   const tvk::mod::CProgress::TProgressFunc& progress, CDataStorage* storage)
{
    CDataStorage& store = storage ? *storage : *CDataStorage::getInstance();
    tvk::mod::CSafeFileWriter file(path);
    if (!file.getChannel()) return false;
    bool complete = false;
    try
    {
        {
            tvk::mod::CBinarySerializer serializer(file.getChannel(), 0);
            CSerializationManager manager(&store);
            manager.setProgressFunc(progress);
            complete = manager.serialize(serializer, ids);
        }
        // This runs whenever serialize returned, including after a cancel.
        clearUndoHistory(store);
    }
    catch (const tvk::base::CException& e)
    {
        tvk::base::logNote(std::string("Caught exception while saving workspace: ") + e.what());
        complete = false;
    }
    // The file is committed only after a complete write.
    return complete && file.commit();
}

bool loadWorkspace(const std::string& path, const tvk::mod::CProgress::TProgressFunc& progress,
                   CDataStorage* storage)
{
    CDataStorage& store = storage ? *storage : *CDataStorage::getInstance();
    tvk::base::CSharedPtr<tvk::mod::CChannel> file(
        new tvk::mod::CFileChannel(tvk::mod::CChannel::READABLE, path));
    if (!file->isConnected()) return false;
    // Both shared pointers live until the function returns, so the file channel stays valid for as
    // long as the wrapper reads through it.
    tvk::base::CSharedPtr<tvk::mod::CChannel> channel(new CLookaheadChannel(file.get()));
    tvk::mod::CBinarySerializer serializer(channel.get(), 0);
    CSerializationManager manager(&store);
    CSerializationManager::tIds ids;
    try
    {
        // A file that is not a workspace is refused before anything is reset.
        manager.readHeader(serializer, ids);
    }
    catch (const tvk::base::CException& e)
    {
        tvk::base::logNote(std::string("Caught exception while loading workspace: ") + e.what());
        return false;
    }
    bool ok = true;
    try
    {
        // Storage is reset only after the header has passed, so a refused file leaves the
        // workspace untouched.
        store.resetAll();
        manager.setProgressFunc(progress);
        tvk::mod::CProgress::CResetGuard guard(&manager);
        manager.readEntries(serializer, ids);
    }
    catch (const tvk::base::CException& e)
    {
        tvk::base::logNote(std::string("Caught exception while loading workspace: ") + e.what());
        // A failure part-way through resets storage again, so no half-loaded workspace remains.
        store.resetAll();
        ok = false;
    }
    // The undo history is cleared after both success and failure.
    clearUndoHistory(store);
    return ok;
}

void registerSavedEntries(CStorableFactory& factory)
{
    // Registered with only an id and a creator, with no dependency list given.
    factory.registerEntry(Storage::SavedEntries, &CObjectHolder<CSavedEntries>::create);
}

}  // namespace data
