#pragma once

// The 3D canvas with the volume rendering branch as its scene, over a storage of the
// test's own with an examination, data set 101 active. Pixels are read back from the
// canvas's own frames.

#include "core/data/FreshStorage.h"
#include "graph/canvas/CanvasFixture.h"
#include "graph/canvas/VolumeRendererWindow.h"
#include "graph/vr/VolumeRenderingNode.h"

#include "data/volume/DensityData.h"
#include "data/document/Examination.h"
#include "data/document/GlobalSignals.h"
#include "data/storage/ObjectPtr.h"

#include <osg/Group>
#include <osgGA/OrbitManipulator>

#include <algorithm>
#include <functional>
#include <memory>

namespace vrtest
{
//! A screen rectangle in pixels of the viewport, rows from the bottom.
struct SRect
{
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    SRect grown(int by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    bool overlaps(const SRect& o) const
    {
        return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
    }
};

//! Whether a pixel differs from the background by more than a little.
inline bool isLit(const osg::Image* image, int x, int y, const int background[3])
{
    const unsigned char* p = image->data(x, y);
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(p[c]) - background[c]) > 24) return true;
    return false;
}

//! Fraction of the pixels of the rectangle (clipped to the image) that are lit.
inline double litFraction(const osg::Image* image, const SRect& r, const int background[3])
{
    int lit = 0, all = 0;
    for (int y = std::max(0, r.y0); y <= std::min(image->t() - 1, r.y1); ++y)
        for (int x = std::max(0, r.x0); x <= std::min(image->s() - 1, r.x1); ++x)
        {
            ++all;
            lit += isLit(image, x, y, background);
        }
    return all ? double(lit) / all : 0.0;
}

//! Lit pixels outside the rectangle.
inline int litOutside(const osg::Image* image, const SRect& r, const int background[3])
{
    int lit = 0;
    for (int y = 0; y < image->t(); ++y)
        for (int x = 0; x < image->s(); ++x)
            if (!r.contains(x, y)) lit += isLit(image, x, y, background);
    return lit;
}

class VolumeSceneFixture : public scene::test::CanvasFixture
{
protected:
    void SetUp() override
    {
        scene::test::CanvasFixture::SetUp();
        exam = std::make_unique<data::CExtendedExamination>();
        SetActiveDataSetSignal::getInstance()->invoke(data::Storage::PatientData);
    }

    void TearDown() override
    {
        scene::test::CanvasFixture::TearDown();
        root = nullptr;
        branch = {};
        exam.reset();
    }

    //! The 3D canvas of the given size with the volume rendering branch as its scene.
    void addCanvas(int width, int height)
    {
        window = add<CVolumeRendererWindow>(width, height);
        branch = QsVR::createVolumeRenderingBranch(window, &window->getRenderer());
        root = new osg::Group;
        root->addChild(branch.transform);
        window->setScene(root);
    }

    QsVR::QsVolumeRendering& renderer() { return window->getRenderer(); }

    //! Stores a volume into entry id as a volume load does.
    void loadVolume(int id, int nx, int ny, int nz, double d,
                    const std::function<short(int, int, int)>& value)
    {
        data::CDataStorage* storage = data::CDataStorage::getInstance();
        data::CObjectPtr<data::CDensityData> data(storage->getEntry(id, data::ENTRY_READ));
        data->resize(nx, ny, nz, 3);
        data->setVoxel(d, d, d);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) data->set(x, y, z, value(x, y, z));
        data->mirrorMargin();
        storage->invalidate(data.getEntry(), 0);
    }

    //! Copies a volume into entry id.
    void loadVolume(int id, const tvk::img::CDensityVolume& volume)
    {
        data::CDataStorage* storage = data::CDataStorage::getInstance();
        data::CObjectPtr<data::CDensityData> data(storage->getEntry(id, data::ENTRY_READ));
        data->resize(volume.getXSize(), volume.getYSize(), volume.getZSize(), 3);
        data->setVoxel(volume.getDX(), volume.getDY(), volume.getDZ());
        data->copyFrom(volume);
        data->mirrorMargin();
        storage->invalidate(data.getEntry(), 0);
    }

    //! Draws until the volume the node handed over is prepared (sizeX voxels wide in
    //! the texture) and uploaded; false when that does not happen in time.
    bool frameUntilUploaded(int sizeX)
    {
        using R = QsVR::QsVolumeRendering;
        const auto uploaded = [&]
        {
            window->requestRedraw();
            const unsigned state = renderer().getState();
            return renderer().getParameters().size[0] == sizeX &&
                   !(state & (R::STATE_PREPARE | R::STATE_UPLOAD));
        };
        if (!tickUntil(window, uploaded, 30000))
        {
            ADD_FAILURE() << "state " << renderer().getState() << " errors "
                          << renderer().getErrors() << " size "
                          << renderer().getParameters().size[0];
            return false;
        }
        return drawNow(window);
    }

    //! Brings the trackball closer to its centre by factor and draws.
    bool zoomIn(double factor)
    {
        auto* orbit =
            dynamic_cast<osgGA::OrbitManipulator*>(window->getViewer()->getCameraManipulator());
        if (!orbit) return false;
        orbit->setDistance(orbit->getDistance() / factor);
        return drawNow(window);
    }

    //! The frame the canvas draws now.
    osg::ref_ptr<osg::Image> frameNow() { return gui::test::grabFrame(window, 20000); }

    //! The screen rectangle covering the box [lo, hi] of the geode's frame, as the
    //! camera of the last frame sees it.
    SRect project(const osg::Vec3d& lo, const osg::Vec3d& hi) const
    {
        const osg::Camera* camera = window->getViewer()->getCamera();
        const osg::Matrixd m = camera->getViewMatrix() * camera->getProjectionMatrix() *
                               camera->getViewport()->computeWindowMatrix();
        SRect r{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
        for (int i = 0; i < 8; ++i)
        {
            const osg::Vec3d corner((i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(),
                                    (i & 4) ? hi.z() : lo.z());
            const osg::Vec3d w = corner * m;
            r.x0 = std::min(r.x0, int(std::floor(w.x())));
            r.y0 = std::min(r.y0, int(std::floor(w.y())));
            r.x1 = std::max(r.x1, int(std::ceil(w.x())));
            r.y1 = std::max(r.y1, int(std::ceil(w.y())));
        }
        return r;
    }

    data::test::CFreshStorage fresh;
    std::unique_ptr<data::CExtendedExamination> exam;
    CVolumeRendererWindow* window = nullptr;
    QsVR::SVolumeRenderingBranch branch;
    osg::ref_ptr<osg::Group> root;
};

}  // namespace vrtest
