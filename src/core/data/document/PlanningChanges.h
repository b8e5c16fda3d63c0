#pragma once

#include "data/implants/ImplantTypeDescriptor.h"
#include "data/storage/EntryObserver.h"

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <array>
#include <vector>

namespace data
{
class CDataStorage;

//! Whether the planning changed since it was last saved or loaded: its patient volume,
//! region labels, surface model, dental arch or implants. What only changes how it is
//! shown (slices, density window, camera, the implants' and the model's visibility, the
//! normal slice's place on the arch) is no change.
//! The implants and the arch are small and compared with a copy taken at the mark, so
//! an edit undone again is no change; the volumes and the model are too large to copy,
//! and any change of theirs counts until the next mark.
class CPlanningChanges : public CEntryObserver
{
public:
    explicit CPlanningChanges(CDataStorage& storage);
    ~CPlanningChanges() override;
    CPlanningChanges(const CPlanningChanges&) = delete;
    CPlanningChanges& operator=(const CPlanningChanges&) = delete;

    //! What is open now counts as saved: after a save, a load or an import.
    void markSaved();
    //! Whether the planning differs from the one of the last mark; never without patient
    //! data, where there is nothing to lose.
    bool hasChanges();

    void changed(CStorageEntry* entry) override;

private:
    //! What the workspace keeps of an implant slot, its display flags left out.
    struct SImplant
    {
        bool used = false;
        osg::Matrixd placement;
        std::array<unsigned char, CImplantTypeDescriptor::BYTE_SIZE> type{};
        int status = 0;
        bool operator==(const SImplant& o) const
        {
            return used == o.used && placement == o.placement && type == o.type &&
                   status == o.status;
        }
    };
    //! The arch's shape and slab, without the normal slice's place on it.
    struct SArch
    {
        std::vector<osg::Vec3d> points;
        double width = 0.0;
        double offset = 0.0;
        bool operator==(const SArch& o) const
        {
            return points == o.points && width == o.width && offset == o.offset;
        }
    };

    std::vector<SImplant> implants();
    SArch arch();

    CDataStorage& m_storage;
    bool m_changed = false;
    std::vector<SImplant> m_implants;
    SArch m_arch;
};

}  // namespace data
