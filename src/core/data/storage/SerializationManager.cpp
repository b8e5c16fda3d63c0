#include "data/storage/SerializationManager.h"

#include "data/implants/Implant.h"
#include "data/volume/DensityData.h"
#include "data/storage/ObjectPtr.h"
#include "data/volume/RegionData.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/storage/UndoManager.h"

#include "base/Log.h"
#include "module/BlockChannel.h"
#include "module/Compressor.h"
#include "module/SafeFile.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include <algorithm>
#include <climits>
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

std::string CSerializationManager::checkEntryBlocks(tvk::mod::CChannel* channel, const tIds& ids,
                                                    const tvk::mod::tBlockLook& look)
{
    std::vector<std::string> names;
    if (!tvk::mod::listBlocks(channel, names, look))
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

//! The bar of a save or a load over one fixed range, moved by the work done: the bytes
//! through the file and the voxels of every plane encoded or decoded (the labels of a
//! whole CT are gigabytes from a few kilobytes). Work met only on the way (a volume found
//! in the file) slows the rest of the bar rather than moving it back.
class CWorkProgress
{
public:
    //! The range of every report: one for the whole task, so the bar never jumps back.
    static constexpr int TOTAL = 1 << 20;
    //! The work of writing one entry, besides the planes of its volume.
    static constexpr std::int64_t ENTRY_WORK = 64 << 10;

    CWorkProgress(const tvk::mod::CProgress::TProgressFunc& func, std::int64_t expected)
        : m_func(func), m_remaining(std::max<std::int64_t>(expected, 0))
    {
    }

    //! Work to come besides what was expected so far.
    void expect(std::int64_t units) { m_remaining += std::max<std::int64_t>(units, 0); }
    //! A volume to come, planes of planeBytes each: plane() meets the volumes in this order.
    void expectVolume(int planes, std::int64_t planeBytes)
    {
        if (planes <= 0 || planeBytes <= 0) return;
        m_volumes.push_back({planes, planeBytes});
        expect(std::int64_t(planes) * planeBytes);
    }

    //! The next pass over the file reports with its first bytes.
    void startPass() { m_unreported = REPORT_PERIOD; }
    //! Bytes through the file, counted as work or not; reported every few megabytes. False
    //! once the callback has asked to stop.
    bool bytes(std::int64_t count, bool counted)
    {
        if (m_cancelled) return false;
        if (counted) move(count);
        m_unreported += count;
        return m_unreported < REPORT_PERIOD || report();
    }
    //! One plane of a volume encoded or decoded, in the order expected: counted and reported
    //! however few bytes it took. Bound to the serializer, whose counts it does not need.
    bool plane(int, int)
    {
        if (m_cancelled) return false;
        if (m_volume < m_volumes.size())
        {
            move(m_volumes[m_volume].planeBytes);
            if (++m_plane >= m_volumes[m_volume].planes)
            {
                ++m_volume;
                m_plane = 0;
            }
        }
        return report();
    }
    //! Work done apart from bytes and planes, reported at once.
    bool step(std::int64_t units)
    {
        if (m_cancelled) return false;
        move(units);
        return report();
    }
    //! One entry of a save written: the entries without volumes move the bar too. Bound to
    //! the manager.
    bool entry(int, int) { return step(ENTRY_WORK); }
    //! The whole task done: the bar at its end, short of the total.
    bool finish()
    {
        if (m_cancelled) return false;
        m_done = TOTAL;
        return report();
    }
    bool cancelled() const { return m_cancelled; }

private:
    // The dialog redraws at most every 40 ms anyway; this keeps the calls cheap.
    static constexpr std::int64_t REPORT_PERIOD = std::int64_t(4) << 20;

    struct SVolume
    {
        int planes;
        std::int64_t planeBytes;
    };

    //! What is left of the bar is shared by the work still expected; work beyond that
    //! takes half of what is left.
    void move(std::int64_t units)
    {
        if (units <= 0) return;
        const double left = TOTAL - m_done;
        if (units <= m_remaining)
        {
            m_done += left * double(units) / double(m_remaining);
            m_remaining -= units;
        }
        else
        {
            m_done += left / 2;
            m_remaining = 0;
        }
    }
    bool report()
    {
        m_unreported = 0;
        // At the total the progress dialog would pulse, as for work of unknown length.
        if (!m_func(std::min(static_cast<int>(m_done), TOTAL - 1), TOTAL)) m_cancelled = true;
        return !m_cancelled;
    }

    tvk::mod::CProgress::TProgressFunc m_func;
    double m_done = 0;
    std::int64_t m_remaining;
    std::int64_t m_unreported = REPORT_PERIOD;
    std::vector<SVolume> m_volumes;
    std::size_t m_volume = 0;
    int m_plane = 0;
    bool m_cancelled = false;
};

//! A file being read or written, reporting to the task's progress: the first read and
//! every few megabytes after. Bytes read count as work; bytes written do not (the planes
//! written carry the save's work) but keep the reports coming between planes. Once the
//! user cancelled, reads deliver nothing and writes fail, so the serializer above stops
//! at once.
class CProgressChannel : public tvk::mod::CWrappingChannel
{
public:
    CProgressChannel(tvk::mod::CChannel* channel, CWorkProgress& progress) : m_progress(progress)
    {
        wrap(channel, 0);
        m_progress.startPass();
    }

    int read(void* buffer, int length) override
    {
        if (!m_channel || m_progress.cancelled()) return 0;
        const int got = m_channel->read(buffer, length);
        if (!m_progress.bytes(std::max(got, 0), true)) return 0;
        return got;
    }
    bool write(const void* buffer, int length) override
    {
        if (!m_channel || m_progress.cancelled()) return false;
        return m_channel->write(buffer, length) && m_progress.bytes(std::max(length, 0), false);
    }

private:
    CWorkProgress& m_progress;
};

//! The volume an entry's data holds, if any: its planes and the bytes of one.
bool volumeOf(CStorableData* data, int& planes, std::int64_t& planeBytes)
{
    const auto sizes = [&](const auto& v)
    {
        planes = v.getZSize();
        planeBytes = std::int64_t(v.getXSize()) * v.getYSize() * 2;
        return true;
    };
    if (auto* density = dynamic_cast<CObjectHolder<CDensityData>*>(data))
        return sizes(*density->getObject());
    if (auto* labels = dynamic_cast<CObjectHolder<CRegionData>*>(data))
        return sizes(*labels->getObject());
    return false;
}

//! Learns the volumes of a workspace from their blocks as the check walks past them: the
//! sizes come first in a volume block, so only its first chunk is decoded.
void expectVolume(const std::string& name, int method, tvk::mod::CBlockChannel& block,
                  CWorkProgress& work)
{
    if (name != tvk::mod::VolumeBlock::DENSITY && name != tvk::mod::VolumeBlock::LABELS) return;
    try
    {
        const tvk::base::CSharedPtr<tvk::mod::CChannel> values(
            tvk::mod::CCompressorFactory::create(method, &block));
        // One value a call, as the reader takes them: the density method decodes by call.
        std::int64_t sizes[3];
        for (std::int64_t& size : sizes)
        {
            std::int32_t value = 0;
            if (values->read(&value, sizeof(value)) != int(sizeof(value))) return;
            size = value;
        }
        // Sizes the read refuses only must not upset the bar. Each is below 2^31, so the
        // products are taken in steps that cannot overflow.
        if (sizes[0] > 0 && sizes[1] > 0 && sizes[2] > 0 && sizes[0] * sizes[1] <= INT_MAX &&
            sizes[0] * sizes[1] * sizes[2] <= INT_MAX)
            work.expectVolume(int(sizes[2]), sizes[0] * sizes[1] * 2);
    }
    catch (const std::exception&)
    {
        // An unknown method is damage the read reports.
    }
}

//! Reads the whole workspace into the storage aside, so that damage anywhere in the
//! entries shows before the open planning is touched; ids receives the file's list.
//! Empty when every entry was read, else why not.
std::string readAside(const tvk::base::CSharedPtr<tvk::mod::CChannel>& file, CDataStorage& aside,
                      CSerializationManager::tIds& ids, CWorkProgress& load)
{
    if (!file->isConnected()) return "the file cannot be opened";
    try
    {
        tvk::mod::CBinarySerializer serializer(file.get(), 0);
        serializer.setProgressFunc({&load, &CWorkProgress::plane});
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
    // The bar follows the entries written and every plane of their volumes, the bulk of
    // the work; the bytes written keep the reports coming between them.
    CWorkProgress work(progress, 0);
    for (int id : ids)
    {
        CStorageEntry* entry = store.getEntry(id, ENTRY_READ).entry;
        if (!entry) continue;
        // As the manager will write it.
        updateEntry(entry, id);
        if (!entry->hasData()) continue;
        work.expect(CWorkProgress::ENTRY_WORK);
        int planes = 0;
        std::int64_t planeBytes = 0;
        if (volumeOf(entry->getData(), planes, planeBytes)) work.expectVolume(planes, planeBytes);
    }
    bool complete = false;
    std::string broken;
    try
    {
        {
            const tvk::base::CSharedPtr<tvk::mod::CChannel> counted(
                new CProgressChannel(file.getChannel(), work));
            tvk::mod::CBinarySerializer serializer(counted.get(), 0);
            serializer.setProgressFunc({&work, &CWorkProgress::plane});
            CSerializationManager manager(&store);
            manager.setProgressFunc({&work, &CWorkProgress::entry});
            complete = manager.serialize(serializer, ids) && work.finish();
        }
    }
    catch (const std::exception& e)
    {
        // A cancel within a volume ends the write by a throw too: that is no failure.
        if (!work.cancelled())
            tvk::base::logNote(std::string("Caught exception while saving workspace: ") + e.what());
        broken = e.what();
        complete = false;
    }
    // The history is given up only for a file that holds the planning: after a failed or
    // cancelled save the user can still undo. A cancel has no reason to tell; a failed
    // write is told in the system's words rather than the serializer's.
    if (work.cancelled()) return refuse(std::string());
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
    // Both passes read every byte; the volumes are added as the check finds them.
    CWorkProgress load(progress, 2 * fileBytes);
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
        const std::string missing = CSerializationManager::checkEntryBlocks(
            file.get(), ids,
            [&load](const std::string& name, int method, tvk::mod::CBlockChannel& block)
            { expectVolume(name, method, block, load); });
        if (!missing.empty()) return refuse(missing);
    }
    // The new planning is read whole beside the open one and takes its place only once
    // complete: damage or a cancel anywhere leaves the open planning as it was.
    CDataStorage aside;
    aside.setFactory(&store.getFactory());
    if (const std::string damage = readAside(open(), aside, ids, load); !damage.empty())
        return refuse("The workspace is damaged and could not be loaded (" + damage +
                      "); the open planning was not changed.");
    if (load.cancelled() || !load.finish()) return refuse(std::string());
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
