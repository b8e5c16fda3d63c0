/*
 * Handles the implant signals on the storage's implant slots. Each handler reads a slot's CImplant
 * through a CObjectPtr, and after a change invalidates the entry so views can follow it. Changes
 * that can be undone first call pushSnapshot, which hands a copy of all slots to the undo side
 * through SaveSnapshotSignal; restore later writes such a copy back. The manager's own state
 * (current type, shown flags, mode) seeds new implants and decides movability after a restore. The
 * constructor connects the handlers and keeps a disconnect closure for each, which the destructor
 * runs.
 */
#include "data/implants/ImplantManager.h"

#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

#include "base/Log.h"

#include <osg/Quat>

#include <cmath>

namespace data
{
using CManagerLock = tvk::base::CLockableObject<CImplantManager>::CLock;

namespace
{
// True only when all three coordinates are neither NaN nor infinite.
bool isFinite(const osg::Vec3f& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}
}  // namespace

// A null storage makes storage() fall back on the singleton; each slot entry and the two shared
// entries are read once here, before connectSignals lets any handler run.
CImplantManager::CImplantManager(CDataStorage* storage)
    : CUndoProvider(0, false), m_storage(storage)
{
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
        CObjectPtr<CImplant>(this->storage().getEntry(Storage::Implant + slot, ENTRY_READ));
    CObjectPtr<CAllImplants>(this->storage().getEntry(Storage::AllImplants, ENTRY_READ));
    CObjectPtr<CUndoManager>(this->storage().getEntry(Storage::UndoManager, ENTRY_READ));
    connectSignals();
}

CImplantManager::~CImplantManager()
{
    // Runs every stored disconnect closure so no signal calls into the destroyed manager; this
    // includes the mode signal, which therefore must still exist at this point.
    for (auto& disconnect : m_disconnect) disconnect();
}

CDataStorage& CImplantManager::storage()
{
    // Chosen on each call, so a null m_storage always means the current singleton.
    return m_storage ? *m_storage : *CDataStorage::getInstance();
}

namespace
{
template <class TSignal, class TMember>
std::function<void()> connectTo(CImplantManager* manager, TMember member)
{
    auto* signal = TSignal::getInstance();
    const tvk::mod::CSignalConnection c = signal->connect(manager, member);
    // The closure captures the signal pointer and the connection by value, so it can disconnect
    // long after this call has returned.
    return [signal, c] { signal->disconnect(c); };
}
}  // namespace

// Connects seventeen handlers, one per signal, keeping each disconnect closure in m_disconnect for
// the destructor.
void CImplantManager::connectSignals()
{
    m_disconnect.push_back(
        connectTo<SetImplantVisibleSignal>(this, &CImplantManager::setImplantVisible));
    m_disconnect.push_back(connectTo<ShowImplantsSignal>(this, &CImplantManager::showImplants));
    m_disconnect.push_back(
        connectTo<SetImplantMovableSignal>(this, &CImplantManager::setImplantMovable));
    m_disconnect.push_back(
        connectTo<SetImplantsMovableSignal>(this, &CImplantManager::setImplantsMovable));
    m_disconnect.push_back(
        connectTo<IsImplantVisibleSignal>(this, &CImplantManager::isImplantVisible));
    m_disconnect.push_back(connectTo<IsImplantSlotUsedSignal>(this, &CImplantManager::isSlotUsed));
    m_disconnect.push_back(connectTo<CreateImplantSignal>(this, &CImplantManager::createImplant));
    m_disconnect.push_back(connectTo<DeleteImplantSignal>(this, &CImplantManager::deleteImplant));
    m_disconnect.push_back(
        connectTo<DeleteAllImplantsSignal>(this, &CImplantManager::deleteAllImplants));
    m_disconnect.push_back(
        connectTo<SetCurrentImplantTypeSignal>(this, &CImplantManager::setCurrentImplantType));
    m_disconnect.push_back(
        connectTo<AreImplantsShownSignal>(this, &CImplantManager::areImplantsShown));
    m_disconnect.push_back(
        connectTo<SaveImplantsSnapshotSignal>(this, &CImplantManager::saveSnapshot));
    m_disconnect.push_back(
        connectTo<ApplyImplantTypeSignal>(this, &CImplantManager::applyCurrentType));
    m_disconnect.push_back(connectTo<GetImplantTypeSignal>(this, &CImplantManager::getImplantType));
    m_disconnect.push_back(
        connectTo<GetImplantCountSignal>(this, &CImplantManager::getNumOfImplants));
    m_disconnect.push_back(
        connectTo<GetFlaggedImplantCountSignal>(this, &CImplantManager::getNumOfVerifiedImplants));
    m_disconnect.push_back(
        connectTo<ShowImplantLabelsSignal>(this, &CImplantManager::showImplantLabels));
}

void CImplantManager::connectModeSignal(tvk::mod::CSignal<void, int>& modeChanged)
{
    const tvk::mod::CSignalConnection c =
        modeChanged.connect(this, &CImplantManager::onAppModeChanged);
    // The closure holds modeChanged by reference, so that signal must outlive the manager.
    m_disconnect.push_back([&modeChanged, c] { modeChanged.disconnect(c); });
}

// Records the state of every slot as one undo step; callers run it before they change anything, so
// undoing returns to the state before the change.
void CImplantManager::pushSnapshot()
{
    // The history catches up with new patient data by dropping its steps; one pending
    // still would take this step with them at the next read.
    if (storage().hasEntry(Storage::UndoManager))
        CObjectPtr<CUndoManager>(storage().getEntry(Storage::UndoManager, ENTRY_READ));
    auto* signal = SaveSnapshotSignal::getInstance();
    CSnapshot* snapshot = makeSnapshot(nullptr);
    // The receiver takes the snapshot over; without one nobody would free it.
    if (signal->getNumOfConnections() == 0)
    {
        delete snapshot;
        return;
    }
    signal->invoke(snapshot);
}

void CImplantManager::setImplantVisible(int slot, bool visible)
{
    if (outOfRange(slot)) return;
    CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
    // The early return compares the requested flag, not the stored result: asking to show an
    // empty, hidden slot still stores false and invalidates the entry.
    if (implant->isVisible() == visible) return;
    // An empty slot is never made visible.
    implant->setVisible(visible && implant->hasData());
    storage().invalidate(implant.getEntry(), 0);
}

void CImplantManager::showImplants(bool show)
{
    // Remembered so createImplant and applyCurrentType give later implants the same visibility.
    m_implantsShown = show;
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot) setImplantVisible(slot, show);
}

void CImplantManager::setImplantMovable(int slot, bool movable)
{
    if (outOfRange(slot)) return;
    CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
    if (implant->isMovable() == movable) return;
    implant->setMovable(movable && implant->hasData());
    // 64 marks a change of the movable flag alone: the panoramic image stays.
    storage().invalidate(implant.getEntry(), 64);
}

void CImplantManager::setImplantsMovable(bool movable)
{
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot) setImplantMovable(slot, movable);
}

void CImplantManager::onAppModeChanged(int mode)
{
    // Kept so restore can give restored implants the movability of the current mode.
    m_mode = mode;
    setImplantsMovable(mode == MODE_OBJECT_MANIPULATION);
}

bool CImplantManager::isImplantVisible(int slot)
{
    // The unsigned compare in outOfRange rejects negatives too: slot -1 becomes a huge value and
    // yields false.
    if (outOfRange(slot)) return false;
    CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
    return implant->isVisible();
}

bool CImplantManager::isSlotUsed(int slot)
{
    if (outOfRange(slot)) return false;
    CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
    return implant->hasData();
}

int CImplantManager::createImplant(const osg::Vec3f& position, const osg::Vec3f& direction)
{
    // A zero or non-finite axis has no rotation onto it (the quaternion would be NaN).
    if (!isFinite(position) || !isFinite(direction) || !(direction.length2() > 0.0f))
    {
        TVK_LOG_WARNING("CImplantManager::createImplant(): unusable position or direction");
        return -1;
    }
    // The lock spans the slot search and the filling of the slot, so two concurrent creations
    // cannot pick the same empty slot.
    CManagerLock guard(this);
    int slot = 0;
    for (; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        if (!implant->hasData()) break;
    }
    // Every slot used: -1 is returned and no undo step is pushed.
    if (slot == Storage::IMPLANT_SLOTS) return -1;

    // The snapshot precedes the change, so undoing removes the new implant again.
    pushSnapshot();
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        osg::Quat rotation;
        // Rotates the implant's local +Z axis onto the given direction.
        rotation.makeRotate(osg::Vec3d(0.0, 0.0, 1.0), osg::Vec3d(direction));
        // Starts from the slot's stored placement and replaces its rotation and translation.
        osg::Matrixd placement = implant->getPlacement();
        placement.setRotate(rotation);
        placement.setTrans(osg::Vec3d(position));
        implant->setPlacement(placement);
        // New implants always start unverified, with the current type and the current visibility
        // and label flags.
        implant->setStatus(CImplant::NOT_VERIFIED);
        implant->setType(m_currentType);
        implant->setSlotId(slot);
        implant->setVisible(m_implantsShown);
        implant->setLabelShown(m_labelsShown);
    }
    renumberImplants();
    return slot;
}

void CImplantManager::deleteImplant(int slot)
{
    if (outOfRange(slot)) return;
    // The snapshot is taken before the slot is cleared, so undoing brings the implant back with
    // its number.
    pushSnapshot();
    CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
    implant->setVisible(false);
    implant->setSlotId(-1);
    renumberImplants();
    storage().invalidate(implant.getEntry(), 0);
}

void CImplantManager::deleteAllImplants()
{
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        implant->setVisible(false);
        implant->setSlotId(-1);
        storage().invalidate(implant.getEntry(), 0);
    }
}

void CImplantManager::setCurrentImplantType(const CImplantTypeDescriptor& type)
{
    // Locked like createImplant and applyCurrentType, which copy this type under the same lock.
    CManagerLock guard(this);
    m_currentType = type;
}

void CImplantManager::saveSnapshot() { pushSnapshot(); }

void CImplantManager::applyCurrentType(int slot)
{
    if (outOfRange(slot)) return;
    CManagerLock guard(this);
    CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
    // An empty slot gets no type and no undo step.
    if (!implant->hasData()) return;
    pushSnapshot();
    implant->setType(m_currentType);
    // The slot id is rewritten from the slot index together with the type.
    implant->setSlotId(slot);
    implant->setVisible(m_implantsShown);
    storage().invalidate(implant.getEntry(), 0);
}

bool CImplantManager::getImplantType(int slot, CImplantTypeDescriptor& type)
{
    if (outOfRange(slot)) return false;
    CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
    // Only the range is checked: an empty slot still yields true with whatever type it holds.
    type = implant->getType();
    return true;
}

int CImplantManager::getNumOfImplants()
{
    CManagerLock guard(this);
    int n = 0;
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        if (implant->hasData()) ++n;
    }
    return n;
}

// Counts used slots whose status is VERIFIED; createImplant sets NOT_VERIFIED, so a new implant is
// not counted until its status is changed.
int CImplantManager::getNumOfVerifiedImplants()
{
    CManagerLock guard(this);
    int n = 0;
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        if (implant->hasData() && implant->getStatus() == CImplant::VERIFIED) ++n;
    }
    return n;
}

void CImplantManager::showImplantLabels(bool show)
{
    // Stored for implants created later; empty slots are skipped and keep their flag.
    m_labelsShown = show;
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        if (!implant->hasData()) continue;
        implant->setLabelShown(show);
        storage().invalidate(implant.getEntry(), 0);
    }
}

void CImplantManager::renumberImplants()
{
    // Example: used slots 0, 4 and 9 get numbers 1, 2 and 3; empty slots keep whatever number they
    // had.
    int number = 1;
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        if (!implant->hasData()) continue;
        implant->setNumber(number++);
        storage().invalidate(implant.getEntry(), 0);
    }
}

CSnapshot* CImplantManager::makeSnapshot(CSnapshot*)
{
    // The argument is not used; each call returns a new snapshot, owned by the caller, holding
    // every slot including empty ones.
    auto* snapshot = new CImplantSnapshot(this);
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        snapshot->implants[slot] = *implant;
        snapshot->implants[slot].setMovable(false);
    }
    return snapshot;
}

void CImplantManager::restore(CSnapshot* snapshot)
{
    // Snapshots of any other type are ignored.
    auto* implants = dynamic_cast<CImplantSnapshot*>(snapshot);
    if (!implants) return;
    // Snapshots are taken immovable; the draggers follow the mode the user is in now.
    const bool movable = m_mode == MODE_OBJECT_MANIPULATION;
    for (int slot = 0; slot < Storage::IMPLANT_SLOTS; ++slot)
    {
        CObjectPtr<CImplant> implant(storage().getEntry(Storage::Implant + slot, ENTRY_READ));
        *implant = implants->implants[slot];
        implant->setMovable(movable && implant->hasData());
        storage().invalidate(implant.getEntry(), 0);
    }
}

}  // namespace data
