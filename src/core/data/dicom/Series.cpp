/*
 * Groups scanned DICOM files into series by their series UID and loads slices from the files
 * recorded for each series. CSeries::addFileUtf8 opens a file, reads its UID and image position
 * keys, and appends the file to the CSerieInfo found or created for that UID. The wide-text entry
 * points convert to UTF-8 first, so each file is stored once by its bytes. CSerieInfo keeps three
 * lists filled in step for each file and passes the byte path to CDicomLoader.
 */
#include "data/dicom/Series.h"

#include "base/Log.h"
#include "data/dicom/DicomLoader.h"
#include "image/DicomSlice.h"

namespace data
{
void CSerieInfo::addFile(const std::wstring& directory, const std::wstring& name)
{
    addFileUtf8(wideToUtf8(directory), wideToUtf8(name));
}

void CSerieInfo::addFileUtf8(const std::string& directory, const std::string& name)
{
    // The byte path feeds loadSlice and loadSlices, the wide copy feeds getFileNames, and the
    // record keeps directory and name apart; the three lists stay in step by index.
    const std::string path = directory + '/' + name;
    m_paths.push_back(path);
    m_widePaths.push_back(utf8ToWide(path));
    m_records.emplace_back(utf8ToWide(directory), name);
}

bool CSerieInfo::loadSlice(int i, tvk::img::CDicomSlice& slice, bool withPixels) const
{
    if (i < 0 || i >= getNumOfFiles()) return false;
    return CDicomLoader::loadSliceFile(m_paths[i], slice, withPixels);
}

bool CSerieInfo::loadSlices(int i, tSliceList& slices, bool withPixels) const
{
    if (i < 0 || i >= getNumOfFiles()) return false;
    return CDicomLoader::loadSlicesFile(m_paths[i], slices, withPixels);
}

CSerieInfo* CSeries::addFile(const std::wstring& directory, const std::wstring& name)
{
    return addFileUtf8(wideToUtf8(directory), wideToUtf8(name));
}

CSerieInfo* CSeries::addFileUtf8(const std::string& directory, const std::string& name)
{
    CDicom dicom;
    // An unreadable file, or one without a series UID, joins no series: null is returned and
    // nothing is recorded.
    if (!dicom.open(directory + '/' + name)) return nullptr;
    const std::string uid = dicom.getSeriesUid();
    if (uid.empty()) return nullptr;
    std::vector<CDicom::tPositionKey> keys;
    // A missing or damaged position only logs a note; the file is still added with whatever keys
    // were collected, possibly none.
    if (!dicom.getPositionKeys(keys))
        tvk::base::logNote("Warning: DICOM file " + directory + '/' + name +
                           " has a missing or damaged image position");
    CSerieInfo* serie = getOrCreateSerie(uid);
    serie->addFileUtf8(directory, name);
    // Keys go into a set, so positions shared by several files count once in getNumOfPositions.
    for (const auto& key : keys) serie->addPositionKey(key);
    return serie;
}

CSerieInfo* CSeries::getSerie(int i) const
{
    if (i < 0 || i >= getNumOfSeries()) return nullptr;
    return m_series[i].get();
}

CSerieInfo* CSeries::findSerie(const std::string& uid) const
{
    const auto it = m_byUid.find(uid);
    return it == m_byUid.end() ? nullptr : it->second.get();
}

CSerieInfo* CSeries::getOrCreateSerie(const std::string& uid)
{
    if (CSerieInfo* serie = findSerie(uid)) return serie;
    tvk::base::CSharedPtr<CSerieInfo> serie(new CSerieInfo(uid));
    m_series.push_back(serie);
    m_byUid.emplace(uid, serie);
    return serie.get();
}

}  // namespace data
