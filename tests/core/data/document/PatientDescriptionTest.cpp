// Whose volume a workspace holds: the patient's description after the patient data,
// byte for byte as an independent script writes it, read back when present and
// absent from older files, which still load.
#include "core/data/ExaminationFixture.h"

#include "data/storage/SerializationManager.h"
#include "image/DicomSlice.h"
#include "support/Files.h"
#include "support/Oracle.h"
#include "support/Progress.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace data::test
{
namespace
{
namespace fs = std::filesystem;
using tBytes = std::vector<std::uint8_t>;
using ostrada::test::readBytes;
using ostrada::test::writeBytes;

using ostrada::test::keepGoing;

// Six text fields of a patient's description, compared field by field so a loaded description can
// be checked against the one that was saved.
struct SDescription
{
    std::string name, id, modality, uid, date, time;
    bool operator==(const SDescription& o) const
    {
        return name == o.name && id == o.id && modality == o.modality && uid == o.uid &&
               date == o.date && time == o.time;
    }
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

//! The block as the independent script writes it.
tBytes oracle(const SDescription& d)
{
    // Fields are passed in a fixed order (name, id, modality, uid, date, time), each one quoted
    // and followed by a space.
    std::string arguments;
    for (const std::string* t : {&d.name, &d.id, &d.modality, &d.uid, &d.date, &d.time})
        arguments += quoted(*t) + " ";
    return ostrada::test::hexBytes(
        ostrada::test::runScript("tests/core/data/document/patient_description_oracle.py", arguments));
}

// Offset of the first occurrence of text in b. When text is absent, std::search returns end, so
// the result equals b.size(); callers compare against that.
std::size_t find(const tBytes& b, const std::string& text)
{
    return static_cast<std::size_t>(std::search(b.begin(), b.end(), text.begin(), text.end()) -
                                    b.begin());
}

class PatientDescriptionTest : public ExaminationFixture
{
protected:
    void SetUp() override
    {
        ExaminationFixture::SetUp();
        // The process id plus a static counter give each test its own directory, so runs in the
        // same process or in parallel processes do not share files.
        static int counter = 0;
        dir = fs::temp_directory_path() /
              ("ostrada-pd-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        ExaminationFixture::TearDown();
        fs::remove_all(dir);
    }

    //! A small volume described as an import describes it.
    void describedVolume(const SDescription& d)
    {
        // The voxel value is 100x+10y+z, so voxel (4,3,2) holds 432, which middleVoxel reads back
        // after a load.
        loadVolume(9, 7, 5, 0.5, [](int x, int y, int z) { return short(x * 100 + y * 10 + z); });
        tvk::img::CDicomSlice slice;
        slice.setPatientName(d.name);
        slice.setPatientId(d.id);
        slice.setModality(d.modality);
        slice.setSeriesUid(d.uid);
        slice.setCreationDate(d.date);
        slice.setCreationTime(d.time);
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData));
        data->setDicomInfo(slice);
    }

    SDescription description()
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData));
        return {data->getPatientName(), data->getPatientId(),    data->getModality(),
                data->getSeriesUid(),   data->getCreationDate(), data->getCreationTime()};
    }

    short middleVoxel()
    {
        CObjectPtr<CDensityData> data(storage->getEntry(Storage::PatientData));
        // Yields 432 for the described volume and -1000 after somethingElse, so the value shows
        // which volume is in storage.
        return data->at(4, 3, 2);
    }

    //! Another volume, of no one, in place of the saved one.
    void somethingElse()
    {
        // A 6x6x6 volume of -1000 with no description. A successful load must replace both, while
        // a refused one leaves both as they are.
        loadVolume(6, 6, 6, 1.0, [](int, int, int) { return short(-1000); });
        CObjectPtr<CDensityData>(storage->getEntry(Storage::PatientData))->clearDicomInfo();
    }

    fs::path dir;
    // Only the density window and the patient data are saved.
    const CSerializationManager::tIds ids{Storage::DensityWindow, Storage::PatientData};
};

TEST_F(PatientDescriptionTest, TheDescriptionFollowsThePatientDataAndComesBack)
{
    // Cases: a name with non-ASCII UTF-8 bytes and caret separators, all fields empty, and a
    // 5000-character name.
    const SDescription cases[] = {
        {"M\xC3\xBCller^J\xC3\xBCrgen", "HEAD0001", "CT", "1.2.826.0.1.3680043.2.1125.7", "20240102",
         "101500.25"},
        {"", "", "", "", "", ""},
        {std::string(5000, 'n'), "id", "MR", "1.2", "19991231", "235959"},
    };
    for (const SDescription& d : cases)
    {
        // Only the first 20 characters go into the trace, so the long name does not flood the
        // output.
        SCOPED_TRACE(d.name.substr(0, 20));
        describedVolume(d);
        const fs::path file = dir / "plan.edp";
        ASSERT_TRUE(saveWorkspace(file.string(), ids, &keepGoing));
        const tBytes bytes = readBytes(file);
        // Right after the "DensityData" block: its header, one chunk of 52 bytes.
        const std::size_t data = find(bytes, "DensityData");
        const std::size_t at = find(bytes, CDensityData::DESCRIPTION_BLOCK);
        // "DensityData" opens a 256-byte block header, followed by one chunk of an 8-byte chunk
        // header and 52 payload bytes. The description block must therefore start at data + 316.
        ASSERT_EQ(at, data + 256 + 8 + 52);
        const tBytes expected = oracle(d);
        // With an empty expectation, the comparison below would pass trivially.
        ASSERT_FALSE(expected.empty());
        // This guards the range that std::equal reads from at.
        ASSERT_LE(at + expected.size(), bytes.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + at));

        // Replacing the volume first means that the description and voxel 432 can only come from
        // the file.
        somethingElse();
        ASSERT_TRUE(loadWorkspace(file.string(), &keepGoing));
        EXPECT_EQ(description(), d);
        EXPECT_EQ(middleVoxel(), 432);
    }
}

TEST_F(PatientDescriptionTest, FilesWithoutTheDescriptionLoadAndDamagedOnesAreRefused)
{
    const SDescription d{"Cranium^Head", "HEAD0001", "CT", "1.2.3", "20240102", "101500"};
    describedVolume(d);
    const fs::path file = dir / "plan.edp";
    ASSERT_TRUE(saveWorkspace(file.string(), ids, &keepGoing));
    const tBytes bytes = readBytes(file);
    const std::size_t at = find(bytes, CDensityData::DESCRIPTION_BLOCK);
    const std::size_t length = oracle(d).size();
    // find returns bytes.size() when the block is absent.
    ASSERT_LT(at, bytes.size());

    // As earlier versions wrote it: no description block at all.
    tBytes old = bytes;
    // Erasing exactly the script's block length leaves the file as it would be without a
    // description.
    old.erase(old.begin() + static_cast<std::ptrdiff_t>(at),
              old.begin() + static_cast<std::ptrdiff_t>(at + length));
    // The first text claims more bytes than the block holds.
    tBytes damaged = bytes;
    const std::uint32_t huge = 0x7FFFFFF0u;
    // Skipping the 256-byte block header and the 8-byte chunk header lands on the first text's
    // length field. The value is written in host byte order.
    std::memcpy(damaged.data() + at + 256 + 8, &huge, 4);

    const struct
    {
        const char* what;
        const tBytes& bytes;
        bool loads;
        SDescription after;
    } cases[] = {
        {"without the block", old, true, SDescription{}},
        {"text longer than the block", damaged, false, SDescription{}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        somethingElse();
        writeBytes(dir / "case.edp", c.bytes);
        std::string message;
        // On failure, the load's message is printed next to the assertion.
        EXPECT_EQ(loadWorkspace((dir / "case.edp").string(), &keepGoing, nullptr, &message), c.loads)
            << message;
        EXPECT_EQ(description(), c.after);
        // A refused file leaves the other volume in place.
        EXPECT_EQ(middleVoxel(), c.loads ? 432 : -1000);
    }
}

}  // namespace
}  // namespace data::test
