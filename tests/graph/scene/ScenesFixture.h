#pragma once

#include "graph/canvas/CanvasFixture.h"

#include "../../core/data/FreshStorage.h"

#include "data/coloring/ColoringFunc.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/slices/OrthoSlice.h"
#include "data/storage/ObjectPtr.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/Ortho2DCanvas.h"
#include "graph/scene/Scenes.h"

#include <functional>
#include <memory>

namespace scene::test
{
//! The four views of the program on four canvases over a storage of the test's
//! own with an examination: axial, coronal and sagittal 2D canvases and a 3D one.
class ScenesFixture : public CanvasFixture
{
protected:
    static constexpr int SIZE = 200;

    void SetUp() override
    {
        CanvasFixture::SetUp();
        fresh = std::make_unique<data::test::CFreshStorage>();
        exam = std::make_unique<data::CExtendedExamination>();
        SetActiveDataSetSignal::getInstance()->invoke(data::Storage::PatientData);
        SetDensityWindowSignal::getInstance()->invoke(500, 2000);
        SetColoringSignal::getInstance()->invoke(new data::CNoColoring);
        SetRegionsShownSignal::getInstance()->invoke(false);
    }

    void TearDown() override
    {
        xy = nullptr;
        xz = nullptr;
        yz = nullptr;
        view3d = nullptr;
        CanvasFixture::TearDown();
        exam.reset();
        fresh.reset();
    }

    //! Makes the four canvases and their scenes.
    bool makeViews()
    {
        cxy = add<OSGwxOrtho2DCanvas>(SIZE, SIZE);
        cxz = add<OSGwxOrtho2DCanvas>(SIZE, SIZE);
        cyz = add<OSGwxOrtho2DCanvas>(SIZE, SIZE);
        c3d = add<OSGwxCanvas>(SIZE, SIZE);
        if (!show()) return false;
        for (OSGwxCanvas* c : canvases) c->setBackgroundColour(osg::Vec4(0, 0, 0, 1));
        xy = new CSceneXY(cxy);
        xz = new CSceneXZ(cxz);
        yz = new CSceneYZ(cyz);
        view3d = new CScene3D(c3d);
        cxy->setScene(xy.get());
        cxz->setScene(xz.get());
        cyz->setScene(yz.get());
        c3d->setScene(view3d.get());
        return true;
    }

    //! Stores an nx x ny x nz volume into entry 101 as a volume load does.
    void loadVolume(int nx, int ny, int nz, double d, double dz,
                    const std::function<short(int, int, int)>& value)
    {
        data::CDataStorage* storage = data::CDataStorage::getInstance();
        {
            data::CObjectPtr<data::CDensityData> volume(
                storage->getEntry(data::Storage::PatientData, data::ENTRY_READ));
            volume->resize(nx, ny, nz, 3);
            volume->setVoxel(d, d, dz);
            for (int z = 0; z < nz; ++z)
                for (int y = 0; y < ny; ++y)
                    for (int x = 0; x < nx; ++x) volume->set(x, y, z, value(x, y, z));
            volume->mirrorMargin();
            volume->setPatientData(true);
            storage->invalidate(volume.getEntry(), 0);
        }
        exam->densityDataChanged(data::Storage::PatientData);
    }

    //! Draws every canvas once (the scenes fit themselves in their first update).
    void drawAll()
    {
        for (OSGwxCanvas* c : canvases) drawNow(c);
    }

    //! Where a point of the volume (millimetres centred on it) appears in a canvas
    //! whose scene is `scene`: window pixels, y from the top.
    static osg::Vec2d project(OSGwxCanvas* canvas, const CSceneBase* scene, const osg::Vec3d& p)
    {
        const osg::Camera* camera = canvas->getViewer()->getCamera();
        const osg::Matrixd toWindow = scene->getMatrix() * camera->getViewMatrix() *
                                      camera->getProjectionMatrix() *
                                      camera->getViewport()->computeWindowMatrix();
        const osg::Vec3d w = p * toWindow;
        return {w.x(), camera->getViewport()->height() - w.y()};
    }

    std::unique_ptr<data::test::CFreshStorage> fresh;
    std::unique_ptr<data::CExtendedExamination> exam;
    OSGwxOrtho2DCanvas* cxy = nullptr;
    OSGwxOrtho2DCanvas* cxz = nullptr;
    OSGwxOrtho2DCanvas* cyz = nullptr;
    OSGwxCanvas* c3d = nullptr;
    osg::ref_ptr<CSceneXY> xy;
    osg::ref_ptr<CSceneXZ> xz;
    osg::ref_ptr<CSceneYZ> yz;
    osg::ref_ptr<CScene3D> view3d;
};

}  // namespace scene::test
