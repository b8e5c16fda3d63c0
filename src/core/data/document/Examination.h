#pragma once

#include "base/Functor.h"
#include "data/coloring/Color4.h"
#include "data/volume/CoordinatesConv.h"
#include "data/coloring/DensityWindow.h"
#include "data/storage/StorageInterface.h"
#include "module/Signal.h"

#include <osg/Vec3f>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvk::img
{
class CDensityVolume;
}

namespace data
{
template <typename T>
class CColoringFunc;
class CPlanningChanges;
class CSerieInfo;

//! The document object of the program: registers and creates the general
//! entries, answers the global signals of the density window, colouring, data
//! sets, coordinates, regions and ortho slices, loads and saves volume files,
//! imports DICOM series and crops the data to a volume of interest.
class CExamination : public CStorageInterface
{
public:
    using tProgressFunc = tvk::base::CFunctor<bool, int, int>;

    CExamination();
    //! Removes the signal connections, so that no signal reaches a destroyed examination.
    ~CExamination() override;
    CExamination(const CExamination&) = delete;
    CExamination& operator=(const CExamination&) = delete;

    virtual SDensityWindow getDensityWindow();
    //! Mean and six standard deviations of the middle axial plane, ignoring the
    //! value of voxel (0, 0, 0).
    virtual SDensityWindow estimateDensityWindow();
    virtual void setDensityWindow(int centre, int width);
    virtual void setColoring(CColoringFunc<unsigned char>* coloring);
    virtual int getColoringType();
    virtual int getActiveDataSet();
    //! Only 101 and 201 hold density data; any other id is ignored.
    virtual void setActiveDataSet(int id);
    virtual int getActiveCoordinatesId();
    virtual CCoordinatesConv getCoordinatesConv();
    virtual CCoordinatesConv getPatientCoordinatesConv();
    virtual void setRegionsShown(bool shown);
    virtual void setRegionColor(int region, const CColor4<unsigned char>& color);
    virtual CColor4<unsigned char> getRegionColor(int region);
    virtual void setSliceXYPosition(int index);
    virtual void setSliceXZPosition(int index);
    virtual void setSliceYZPosition(int index);
    virtual void setSliceXYMode(int mode);
    virtual void setSliceXZMode(int mode);
    virtual void setSliceYZMode(int mode);

    //! Reads a volume file into entry id; false, with the entry untouched, when
    //! the file cannot be opened or read or holds unusable sizes.
    virtual bool loadVolume(const std::string& path, const tProgressFunc& progress, int id);
    virtual bool loadVolume(const std::wstring& path, const tProgressFunc& progress, int id);
    //! Imports a scanned series into entry id.
    virtual bool loadDicomSeries(const CSerieInfo& serie, const tProgressFunc& progress, int id);
    //! Writes entry id's volume as a volume file through writeVolumeFile.
    virtual bool saveVolume(const std::string& path, const tProgressFunc& progress, int id,
                            std::string* reason = nullptr);
    virtual bool saveVolume(const std::wstring& path, const tProgressFunc& progress, int id,
                            std::string* reason = nullptr);
    //! Crops entry id's volume to the limits (min x, max x, min y, max y, min z,
    //! max z, inclusive). A lower corner outside the volume is refused and changes nothing.
    virtual bool applyVolumeOfInterest(int minX, int maxX, int minY, int maxY, int minZ, int maxZ,
                                       int id);
    //! Called after a new volume was stored in entry id.
    virtual void densityDataChanged(int id);

protected:
    //! Registers and creates the general entries in the table's order.
    void registerEntries();
    //! Keeps a connection so that the destructor can remove it.
    template <class S, class C, class M>
    void connectSignal(C* object, M member)
    {
        S* signal = S::getInstance();
        tvk::mod::CSignalConnection c = signal->connect(object, member);
        m_disconnects.push_back([signal, c] { signal->disconnect(c); });
    }

private:
    bool loadVolumeFile(const std::string& nativePath, const tProgressFunc& progress, int id);
    bool saveVolumeFile(const std::string& nativePath, const tProgressFunc& progress, int id,
                        std::string* reason);
    void setSlicePosition(int entryId, int index);
    void setSliceMode(int entryId, int mode);

    std::vector<std::function<void()>> m_disconnects;
};

//! Writes a volume file safely (tvk::mod::CSafeFileWriter): a failed, cancelled
//! or killed save leaves an existing file as it was and no temporary behind. Why it
//! failed goes to reason when given: the path and the system's words for a file that
//! could not be made or written.
bool writeVolumeFile(const std::string& path, const tvk::img::CDensityVolume& volume,
                     const CExamination::tProgressFunc& progress, std::string* reason = nullptr);

//! Adds the dental entries, the two curve queries and the default arch laid over
//! every newly loaded patient volume.
class CDentalExamination : public CExamination
{
public:
    CDentalExamination();
    ~CDentalExamination() override;

    //! For entry 101: six control points of a U-shaped arch over the volume.
    void densityDataChanged(int id) override;

    osg::Vec3f getCurvePoint();
    osg::Vec3f getCurveDirection();

protected:
    void registerDentalEntries();
};

//! The examination the main frame creates: adds entry 2000, the ids a workspace saves,
//! and keeps track of whether the planning changed since it was saved or loaded.
class CExtendedExamination : public CDentalExamination
{
public:
    CExtendedExamination();
    ~CExtendedExamination() override;

    CPlanningChanges& getPlanningChanges() { return *m_planningChanges; }

private:
    std::unique_ptr<CPlanningChanges> m_planningChanges;
};

}  // namespace data
