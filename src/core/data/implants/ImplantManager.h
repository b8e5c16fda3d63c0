#pragma once

#include "data/implants/Implant.h"
#include "data/implants/ImplantTypeDescriptor.h"
#include "data/storage/UndoManager.h"

#include "base/Lock.h"
#include "base/Object.h"
#include "module/Signal.h"

#include <osg/Vec3f>

#include <functional>
#include <vector>

namespace data
{
class CDataStorage;

//! Copies of all twenty implants, slot 0 first.
class CImplantSnapshot : public CSnapshot
{
public:
    static constexpr int TYPE = 2;
    //! What the undo budget counts for one snapshot.
    static constexpr int SIZE = 4160;

    explicit CImplantSnapshot(CUndoProvider* provider) : CSnapshot(TYPE, provider) {}
    std::int64_t getSize() override { return SIZE; }

    CImplant implants[Storage::IMPLANT_SLOTS];
};

//! Owns the twenty implant slots as a whole: answers the implant signals 1200 to 1216,
//! keeps the type new implants get, makes and restores undo snapshots, and makes the
//! implants movable exactly in the object-manipulation mode.
class CImplantManager : public tvk::base::CObject,
                        public tvk::base::CLockableObject<CImplantManager>,
                        public CUndoProvider
{
public:
    //! The application mode in which implants can be dragged.
    static constexpr int MODE_OBJECT_MANIPULATION = 1;

    //! Creates the slots, entry 1200 and the undo manager's entry in the storage (null:
    //! the singleton) and connects the implant signals.
    explicit CImplantManager(CDataStorage* storage = nullptr);
    ~CImplantManager() override;
    CImplantManager(const CImplantManager&) = delete;
    CImplantManager& operator=(const CImplantManager&) = delete;

    //! Follows the application mode's change signal until the manager is destroyed.
    void connectModeSignal(tvk::mod::CSignal<void, int>& modeChanged);

    void setImplantVisible(int slot, bool visible);
    void showImplants(bool show);
    void setImplantMovable(int slot, bool movable);
    void setImplantsMovable(bool movable);
    void onAppModeChanged(int mode);
    bool isImplantVisible(int slot);
    bool isSlotUsed(int slot);
    //! The slot of the new implant, or -1 when every slot is used or the input is unusable.
    int createImplant(const osg::Vec3f& position, const osg::Vec3f& direction);
    void deleteImplant(int slot);
    //! Cannot be undone; numbers stay in the emptied slots.
    void deleteAllImplants();
    void setCurrentImplantType(const CImplantTypeDescriptor& type);
    const CImplantTypeDescriptor& getCurrentImplantType() const { return m_currentType; }
    bool areImplantsShown() { return m_implantsShown; }
    void saveSnapshot();
    void applyCurrentType(int slot);
    bool getImplantType(int slot, CImplantTypeDescriptor& type);
    int getNumOfImplants();
    int getNumOfVerifiedImplants();
    void showImplantLabels(bool show);
    bool areLabelsShown() const { return m_labelsShown; }
    //! Numbers the used slots 1..n in slot order.
    void renumberImplants();

    CSnapshot* makeSnapshot(CSnapshot* snapshot) override;
    //! Puts the twenty implants back and makes them movable as the current mode says.
    void restore(CSnapshot* snapshot) override;

private:
    CDataStorage& storage();
    void connectSignals();
    void pushSnapshot();
    static bool outOfRange(int slot)
    {
        return static_cast<unsigned>(slot) >= static_cast<unsigned>(Storage::IMPLANT_SLOTS);
    }

    CDataStorage* m_storage;
    CImplantTypeDescriptor m_currentType;
    bool m_implantsShown = true;
    bool m_labelsShown = false;
    int m_mode = 0;
    std::vector<std::function<void()>> m_disconnect;
};

}  // namespace data
