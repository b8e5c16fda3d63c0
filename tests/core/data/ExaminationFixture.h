#pragma once

#include "FreshStorage.h"

#include "data/coloring/ColoringFunc.h"
#include "data/volume/DensityData.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace data::test
{
//! A storage of the test's own, in place of the program's, with an examination
//! over it, the default density window, no colouring, data set 101 active and the
//! region overlay off.
class ExaminationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        exam = std::make_unique<CExtendedExamination>();
        SetActiveDataSetSignal::getInstance()->invoke(Storage::PatientData);
        SetDensityWindowSignal::getInstance()->invoke(500, 2000);
        SetColoringSignal::getInstance()->invoke(new CNoColoring);
        SetRegionsShownSignal::getInstance()->invoke(false);
    }
    void TearDown() override { exam.reset(); }

    CStorageEntry* entry(int id) { return storage->getEntry(id, ENTRY_READ).entry; }

    //! Stores an nx x ny x nz volume (margin 3) with voxel size d into entry id as a
    //! volume load does, voxel (x, y, z) = value(x, y, z).
    void loadVolume(int nx, int ny, int nz, double d,
                    const std::function<short(int, int, int)>& value, int id = Storage::PatientData,
                    double dz = 0.0)
    {
        {
            CObjectPtr<CDensityData> data(storage->getEntry(id, ENTRY_READ));
            data->resize(nx, ny, nz, 3);
            data->setVoxel(d, d, dz > 0.0 ? dz : d);
            for (int z = 0; z < nz; ++z)
                for (int y = 0; y < ny; ++y)
                    for (int x = 0; x < nx; ++x) data->set(x, y, z, value(x, y, z));
            data->mirrorMargin();
            data->setPatientData(true);
            storage->invalidate(data.getEntry(), 0);
        }
        exam->densityDataChanged(id);
    }

    CFreshStorage fresh;
    CDataStorage* storage = CDataStorage::getInstance();
    std::unique_ptr<CExtendedExamination> exam;
};

}  // namespace data::test
