#include "data/storage/SerializationManager.h"

#include "data/implants/Implant.h"
#include "data/storage/ObjectPtr.h"
#include "data/volume/RegionData.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"

#include "base/Log.h"
#include "module/BlockChannel.h"
#include "module/SafeFile.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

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

CLookaheadChannel::CLookaheadChannel(tvk::mod::CChannel* channel) { wrap(channel, 0); }

bool CLookaheadChannel::peek(void* buffer, int length)
{
    if (length < 0 || !m_channel) return false;
    CLock guard(this);
    const std::size_t want = static_cast<std::size_t>(length);
    if (m_pending.size() < want)
    {
        const std::size_t have = m_pending.size();
        m_pending.resize(want);
        const int got = m_channel->read(m_pending.data() + have, static_cast<int>(want - have));
        m_pending.resize(have + static_cast<std::size_t>(std::max(got, 0)));
        if (m_pending.size() < want) return false;
    }
    std::memcpy(buffer, m_pending.data(), want);
    return true;
}

bool CLookaheadChannel::wait(int timeoutMs)
{
    return !m_pending.empty() || (m_channel && m_channel->wait(timeoutMs));
}

void CLookaheadChannel::disconnect()
{
    m_pending.clear();
    if (m_channel) m_channel->disconnect();
}

bool CLookaheadChannel::isInputReady(int timeoutMs)
{
    return !m_pending.empty() || (m_channel && m_channel->isInputReady(timeoutMs));
}

int CLookaheadChannel::read(void* buffer, int length)
{
    if (length <= 0 || !m_channel) return 0;
    CLock guard(this);
    auto* out = static_cast<unsigned char*>(buffer);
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

bool nextBlockIs(tSerializer& s, const char* name)
{
    if (s.isRaw()) return false;
    auto* lookahead = dynamic_cast<CLookaheadChannel*>(s.getBaseChannel());
    if (!lookahead) return false;
    unsigned char header[tvk::mod::Entity::BLOCK_HEADER_SIZE];
    if (!lookahead->peek(header, sizeof(header))) return false;
    char found[tvk::mod::Entity::NAME_SIZE + 1] = {};
    std::memcpy(found, header, tvk::mod::Entity::NAME_SIZE);
    return std::strcmp(found, name) == 0;
}

// ------------------------------------------------------------------ manager

namespace
{
//! The entry's pending update; a failure is logged, as the storage does.
void updateEntry(CStorageEntry* entry, int id)
{
    try
    {
        entry->update();
    }
    catch (const tvk::base::CException& e)
    {
        tvk::base::logNote(std::string("CSerializationManager: ") + e.what() +
                           ", Id = " + std::to_string(id));
    }
}
}  // namespace

CSerializationManager::CSerializationManager(CDataStorage* storage) : m_storage(storage)
{
    setCounter(0);
    setMax(-1);
}

CDataStorage& CSerializationManager::storage()
{
    return m_storage ? *m_storage : *CDataStorage::getInstance();
}

namespace
{
struct SStoredForm
{
    int id;
    //! What the entry holds, as the user knows it.
    const char* what;
    std::vector<std::string> blocks;
    //! Other entries its reader fills, first and count.
    int filledFirst = 0, filledCount = 0;
};

const std::vector<SStoredForm>& storedForms()
{
    using namespace tvk::mod;
    static const std::vector<std::string> density{VolumeBlock::DENSITY, VolumeBlock::VOXEL_SIZE,
                                                  "DensityData"};
    static const std::vector<std::string> model{"Model", "MCVerticeS", "MCTriS"};
    static const std::vector<SStoredForm> forms{
        {Storage::DensityWindow, "the density window", {"DensityWindow"}},
        {Storage::PatientData, "the patient data", density},
        {Storage::PatientVOI, "the volume of interest", {"CVolumeOfInterest"}},
        {Storage::AuxData, "the second data set", density},
        {Storage::AuxVOI, "the volume of interest of the second data set", {"CVolumeOfInterest"}},
        {Storage::RegionData,
         "the segmentation labels",
         {VolumeBlock::LABELS, CRegionData::BLOCK_NAME}},
        {Storage::Model1, "surface model 1", model},
        {Storage::Model2, "surface model 2", model},
        {Storage::Model3, "surface model 3", model},
        {Storage::Model4, "surface model 4", model},
        {Storage::DentalCurve, "the dental curve", {"Curve2D", "DentalCurve"}},
        {Storage::AllImplants,
         "the implants",
         {CAllImplants::BLOCK_NAME},
         Storage::Implant,
         Storage::IMPLANT_SLOTS},
        {Storage::Curve2D, "a curve", {"Curve2D"}},
    };
    return forms;
}

const SStoredForm* findForm(int id)
{
    for (const SStoredForm& f : storedForms())
        if (f.id == id) return &f;
    return nullptr;
}
}  // namespace

const std::vector<std::string>& CSerializationManager::getStoredBlocks(int id)
{
    static const std::vector<std::string> none;
    const SStoredForm* form = findForm(id);
    return form ? form->blocks : none;
}

std::string CSerializationManager::checkEntryBlocks(tvk::mod::CChannel* channel, const tIds& ids)
{
    std::vector<std::string> names;
    if (!tvk::mod::listBlocks(channel, names))
        return "The workspace file is incomplete or damaged: its blocks cannot be read to the end.";
    auto next = names.begin();
    for (int id : ids)
    {
        const SStoredForm* form = findForm(id);
        if (!form) continue;
        // Earlier versions listed the labels without writing them.
        const bool none = std::none_of(form->blocks.begin(), form->blocks.end(),
                                       [&](const std::string& b)
                                       { return std::find(next, names.end(), b) != names.end(); });
        if (id == Storage::RegionData && none)
            return "The workspace lists segmentation labels but does not contain them; it was "
                   "probably saved by an earlier version, which did not store them.";
        for (const std::string& block : form->blocks)
        {
            // The readers skip any block they do not look for, so the entry's blocks
            // need only come in order after those of the entries before it.
            next = std::find(next, names.end(), block);
            if (next == names.end())
                return std::string("The workspace lists ") + form->what +
                       " but lacks its block \"" + block + "\": the file is incomplete or damaged.";
            ++next;
        }
    }
    return std::string();
}

bool CSerializationManager::serialize(tSerializer& s, const tIds& ids)
{
    CResetGuard guard(this);
    setCounter(0);

    tIds kept;
    for (int id : ids)
    {
        CStorageEntry* entry = storage().getEntry(id, ENTRY_READ).entry;
        if (!entry) continue;
        // What is written must be what a reader would see: the labels of entry 501,
        // for one, follow a patient volume that changed only at their next update.
        updateEntry(entry, id);
        if (entry->hasData()) kept.push_back(id);
    }
    setMax(static_cast<int>(kept.size()));

    if (!s.isRaw() && !tvk::mod::writeEntityHeader(s.getBaseChannel())) throw CWriteFailed();
    s.beginWrite(BLOCK_NAME, 0, tvk::mod::Entity::CHUNK_SIZE);
    s.writeInt(FORMAT);
    s.writeUInt(static_cast<std::uint32_t>(kept.size()));
    for (int id : kept) s.writeInt(id);
    s.endWrite();

    for (int id : kept)
    {
        CStorageEntry* entry = storage().getEntry(id, ENTRY_READ).entry;
        if (!entry) throw CWriteFailed();
        entry->serialize(s);
        if (!progress()) return false;
    }
    if (!s.isRaw() && !tvk::mod::writeTerminalBlock(s.getBaseChannel())) throw CWriteFailed();
    return true;
}

void CSerializationManager::readHeader(tSerializer& s, tIds& ids)
{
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
        updateEntry(entry, id);
        if (CStorableData* data = entry->getData())
        {
            CStorageEntry::CDataLock lock(entry);
            data->reset();
        }
        entry->deserialize(s);
        storage().invalidate(entry, 0);
        if (!progress()) return false;
    }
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
        tvk::base::CSharedPtr<tvk::mod::CChannel> lookahead(
            new CLookaheadChannel(s.getBaseChannel()));
        tvk::mod::CBinarySerializer reader(lookahead.get(), s.getFlags());
        // The volume readers report each plane through the serializer.
        reader.setProgressFunc(s.getProgressFunc());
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

//! The progress of a whole load, in kilobytes read over all its passes: each pass
//! reads the file once, so the bar moves evenly through the checks and the read.
class CLoadProgress
{
public:
    CLoadProgress(const tvk::mod::CProgress::TProgressFunc& func, std::int64_t fileBytes,
                  int passes)
        : m_func(func), m_fileBytes(std::max<std::int64_t>(fileBytes, 0)), m_passes(passes)
    {
    }

    //! The next pass starts; where the last one ended does not matter.
    void startPass()
    {
        m_passBase = std::int64_t(m_pass++) * m_fileBytes;
        m_passRead = 0;
        m_nextReport = 0;
    }
    //! Counts bytes read; false once the callback has asked to stop.
    bool read(std::int64_t bytes)
    {
        if (m_cancelled) return false;
        m_passRead += bytes;
        if (m_passRead < m_nextReport) return true;
        m_nextReport = m_passRead + REPORT_PERIOD;
        // A file that grew meanwhile still keeps the bar within its pass.
        const std::int64_t done = m_passBase + std::min(m_passRead, m_fileBytes);
        return report(done);
    }
    //! One plane of a volume decoded: reported at the bar's place however little was
    //! read for it (the labels of a whole CT come from a few kilobytes); false once the
    //! callback has asked to stop. Bound to the reading serializer.
    bool plane(int, int)
    {
        if (m_cancelled) return false;
        return report(m_passBase + std::min(m_passRead, m_fileBytes));
    }
    bool cancelled() const { return m_cancelled; }

private:
    // The dialog redraws at most every 40 ms anyway; this keeps the calls cheap.
    static constexpr std::int64_t REPORT_PERIOD = std::int64_t(4) << 20;

    int total() const { return static_cast<int>((m_fileBytes * m_passes) >> 10) + 1; }
    bool report(std::int64_t done)
    {
        if (!m_func(static_cast<int>(done >> 10), total())) m_cancelled = true;
        return !m_cancelled;
    }

    tvk::mod::CProgress::TProgressFunc m_func;
    std::int64_t m_fileBytes;
    int m_passes;
    int m_pass = 0;
    std::int64_t m_passBase = 0;
    std::int64_t m_passRead = 0;
    std::int64_t m_nextReport = 0;
    bool m_cancelled = false;
};

//! A file being read, reporting to the load's progress: the first read and every few
//! megabytes after. Once the user cancelled, reads deliver nothing, so the reader
//! above stops at once.
class CProgressChannel : public tvk::mod::CWrappingChannel
{
public:
    CProgressChannel(tvk::mod::CChannel* channel, CLoadProgress& progress) : m_progress(progress)
    {
        wrap(channel, 0);
        m_progress.startPass();
    }

    int read(void* buffer, int length) override
    {
        if (!m_channel || m_progress.cancelled()) return 0;
        const int got = m_channel->read(buffer, length);
        if (!m_progress.read(std::max(got, 0))) return 0;
        return got;
    }
    bool write(const void*, int) override { return false; }

private:
    CLoadProgress& m_progress;
};

//! Reads the whole workspace into the storage aside, so that damage anywhere in the
//! entries shows before the open planning is touched; ids receives the file's list.
//! Empty when every entry was read, else why not.
std::string readAside(const tvk::base::CSharedPtr<tvk::mod::CChannel>& file, CDataStorage& aside,
                      CSerializationManager::tIds& ids, CLoadProgress& load)
{
    if (!file->isConnected()) return "the file cannot be opened";
    try
    {
        tvk::mod::CBinarySerializer serializer(file.get(), 0);
        serializer.setProgressFunc({&load, &CLoadProgress::plane});
        CSerializationManager manager(&aside);
        manager.deserialize(serializer, ids);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return std::string();
}

//! Puts the planning read aside in the place of the open one, as a read into store would
//! leave it: every entry reset, then in file order each listed entry (and the entries its
//! reader fills) after its pending update takes the object read aside, and is told of.
//! The open planning's objects go to aside, to be freed with it.
void takeOver(CDataStorage& store, CDataStorage& aside, const CSerializationManager::tIds& ids)
{
    store.resetAll();
    const auto swapIn = [&](int id)
    {
        CStorageEntry* to = store.getEntry(id, ENTRY_READ).entry;
        CStorageEntry* from = aside.getEntry(id, ENTRY_READ).entry;
        // What is pending (a patient volume taken over just before empties the implant
        // slots) must not wipe what comes in.
        updateEntry(to, id);
        {
            CStorageEntry::CDataLock toGuard(to);
            CStorageEntry::CDataLock fromGuard(from);
            const tvk::base::CSharedPtr<CStorableData> open(to->getData());
            to->setData(from->getData());
            from->setData(open.get());
        }
        to->getData()->attach(store);
        from->getData()->attach(aside);
        store.invalidate(to, 0);
    };
    for (int id : ids)
    {
        updateEntry(store.getEntry(id, ENTRY_READ).entry, id);
        const SStoredForm* form = findForm(id);
        for (int i = 0; form && i < form->filledCount; ++i) swapIn(form->filledFirst + i);
        swapIn(id);
    }
}

}  // namespace

bool saveWorkspace(const std::string& path, const CSerializationManager::tIds& ids,
                   const tvk::mod::CProgress::TProgressFunc& progress, CDataStorage* storage,
                   std::string* reason)
{
    const auto refuse = [&](const std::string& text)
    {
        if (reason) *reason = text;
        return false;
    };
    CDataStorage& store = storage ? *storage : *CDataStorage::getInstance();
    tvk::mod::CSafeFileWriter file(path);
    if (!file.getChannel()) return refuse(file.getError());
    bool complete = false;
    std::string broken;
    try
    {
        {
            tvk::mod::CBinarySerializer serializer(file.getChannel(), 0);
            CSerializationManager manager(&store);
            manager.setProgressFunc(progress);
            complete = manager.serialize(serializer, ids);
        }
    }
    catch (const std::exception& e)
    {
        tvk::base::logNote(std::string("Caught exception while saving workspace: ") + e.what());
        broken = e.what();
        complete = false;
    }
    // The history is given up only for a file that holds the planning: after a failed or
    // cancelled save the user can still undo. A cancel has no reason to tell; a failed
    // write is told in the system's words rather than the serializer's.
    if (!complete) return refuse(file.getError().empty() ? broken : file.getError());
    if (!file.commit()) return refuse(file.getError());
    clearUndoHistory(store);
    return true;
}

bool loadWorkspace(const std::string& path, const tvk::mod::CProgress::TProgressFunc& progress,
                   CDataStorage* storage, std::string* message, bool* changed)
{
    if (changed) *changed = false;
    // Two passes over the file: the block walk and the read aside.
    std::int64_t fileBytes = 0;
    {
        tvk::mod::CFileChannel file(tvk::mod::CChannel::READABLE, path);
        fileBytes = file.isConnected() ? std::max<std::int64_t>(file.getSize(), 0) : 0;
    }
    CLoadProgress load(progress, fileBytes, 2);
    const auto refuse = [&](const std::string& text)
    {
        // A cancelled read fails as a short file would: that is no damage.
        if (load.cancelled())
        {
            tvk::base::logNote("Workspace load cancelled; the open planning was not changed");
            return false;
        }
        tvk::base::logNote("Workspace not loaded: " + text);
        if (message) *message = text;
        return false;
    };
    const auto open = [&]
    {
        tvk::base::CSharedPtr<tvk::mod::CChannel> file(
            new tvk::mod::CFileChannel(tvk::mod::CChannel::READABLE, path));
        if (!file->isConnected()) return file;
        tvk::base::CSharedPtr<tvk::mod::CChannel> counted(new CProgressChannel(file.get(), load));
        return counted;
    };
    CDataStorage& store = storage ? *storage : *CDataStorage::getInstance();
    CSerializationManager::tIds ids;
    {
        // Everything that can be checked without reading the entries is checked on a
        // first pass, so that a file that cannot be loaded leaves the planning alone.
        tvk::base::CSharedPtr<tvk::mod::CChannel> file = open();
        if (!file->isConnected()) return refuse("The workspace file cannot be opened.");
        tvk::mod::CBinarySerializer serializer(file.get(), 0);
        CSerializationManager manager(&store);
        try
        {
            manager.readHeader(serializer, ids);
        }
        catch (const std::exception& e)
        {
            return refuse(std::string("The file is not a workspace or is damaged (") + e.what() +
                          ").");
        }
        const std::string missing = CSerializationManager::checkEntryBlocks(file.get(), ids);
        if (!missing.empty()) return refuse(missing);
    }
    // The new planning is read whole beside the open one and takes its place only once
    // complete: damage or a cancel anywhere leaves the open planning as it was.
    CDataStorage aside;
    aside.setFactory(&store.getFactory());
    if (const std::string damage = readAside(open(), aside, ids, load); !damage.empty())
        return refuse("The workspace is damaged and could not be loaded (" + damage +
                      "); the open planning was not changed.");
    if (load.cancelled()) return refuse(std::string());
    if (changed) *changed = true;
    takeOver(store, aside, ids);
    // Before the open planning's objects go with aside: its steps may refer to them.
    clearUndoHistory(store);
    return true;
}

void registerSavedEntries(CStorableFactory& factory)
{
    factory.registerEntry(Storage::SavedEntries, &CObjectHolder<CSavedEntries>::create);
}

}  // namespace data
