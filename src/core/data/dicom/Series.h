#pragma once

#include "base/Object.h"
#include "base/SharedPtr.h"
#include "data/dicom/Dicom.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tvk::img
{
class CDicomSlice;
}

namespace data
{
//! One DICOM series found by the directory scan: its files in scan order and
//! the distinct image positions they hold.
class CSerieInfo : public tvk::base::CObject
{
public:
    using tSliceList = std::vector<tvk::base::CSharedPtr<tvk::img::CDicomSlice>>;
    using tFileRecord = std::pair<std::wstring, std::string>;

    CSerieInfo() = default;
    explicit CSerieInfo(const std::string& uid) : m_uid(uid) {}

    //! Appends the file (directory, name) joined by '/'.
    void addFile(const std::wstring& directory, const std::wstring& name);
    //! The same with UTF-8 (on Linux: the file system's own bytes) texts.
    void addFileUtf8(const std::string& directory, const std::string& name);
    void addPositionKey(const CDicom::tPositionKey& key) { m_positions.insert(key); }

    const std::string& getSeriesUid() const { return m_uid; }
    int getNumOfFiles() const { return static_cast<int>(m_paths.size()); }
    int getNumOfPositions() const { return static_cast<int>(m_positions.size()); }
    //! Replaces the content of names by the file paths.
    void getFileNames(std::vector<std::wstring>& names) const { names = m_widePaths; }
    //! Path of file i as the file system's bytes.
    const std::string& getFilePath(int i) const { return m_paths[i]; }
    const std::vector<tFileRecord>& getFileRecords() const { return m_records; }

    //! Loads the middle frame of file i; false for an index out of range or a failed load.
    bool loadSlice(int i, tvk::img::CDicomSlice& slice, bool withPixels) const;
    //! Appends one slice per frame of file i.
    bool loadSlices(int i, tSliceList& slices, bool withPixels) const;

private:
    std::vector<std::wstring> m_widePaths;
    std::vector<tFileRecord> m_records;
    std::vector<std::string> m_paths;
    std::set<CDicom::tPositionKey> m_positions;
    std::string m_uid;
};

//! The series of a directory scan, in order of discovery and by UID.
class CSeries : public tvk::base::CObject
{
public:
    //! Offers one file; answers the series it joined, or null when it is no
    //! DICOM file with a series UID.
    CSerieInfo* addFile(const std::wstring& directory, const std::wstring& name);
    CSerieInfo* addFileUtf8(const std::string& directory, const std::string& name);

    int getNumOfSeries() const { return static_cast<int>(m_series.size()); }
    CSerieInfo* getSerie(int i) const;
    CSerieInfo* findSerie(const std::string& uid) const;
    CSerieInfo* getOrCreateSerie(const std::string& uid);

private:
    std::vector<tvk::base::CSharedPtr<CSerieInfo>> m_series;
    std::map<std::string, tvk::base::CSharedPtr<CSerieInfo>> m_byUid;
};

}  // namespace data
