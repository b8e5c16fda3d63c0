#pragma once

#include "HeadSeries.h"
#include "graph/scene/ScenesFixture.h"

#include "data/curve/DentalCurve.h"
#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"

#include <wx/uiaction.h>

#include <cmath>

namespace scene::test
{
inline int axialIndex()
{
    data::CObjectPtr<data::COrthoSliceXY> s(
        data::CDataStorage::getInstance()->getEntry(data::Storage::SliceXY, data::ENTRY_READ));
    return s->getPosition();
}

inline double curvePosition()
{
    data::CObjectPtr<data::CDentalCurve> c(
        data::CDataStorage::getInstance()->getEntry(data::Storage::DentalCurve, data::ENTRY_READ));
    return c->getPosition();
}

//! One dental view (scene TScene) on a slice canvas over the test's storage, with
//! the head series to load and mouse drags by the pointer.
template <class TScene>
class DentalViewFixture : public ScenesFixture
{
protected:
    bool makeView(int w, int h)
    {
        canvas = add<OSGwxOrtho2DCanvas>(w, h);
        if (!show()) return false;
        canvas->setBackgroundColour(osg::Vec4(0, 0, 0, 1));
        view = new TScene(canvas);
        canvas->setScene(view.get(), true);
        return true;
    }

    //! Loads the first series of the head folder through the examination.
    bool loadHead()
    {
        data::CDicomLoader loader;
        tvk::base::CSharedPtr<data::CSeries> series(
            loader.scanDirectoryUtf8(testdata::headSeriesFolder()));
        if (!series || series->getNumOfSeries() < 1) return false;
        return exam->loadDicomSeries(*series->getSerie(0),
                                     data::CExamination::tProgressFunc(&keepGoing),
                                     data::Storage::PatientData);
    }

    //! Window pixel (y from the top) of a point of the scene's plane.
    wxPoint at(double x, double y)
    {
        const osg::Vec2d p = project(canvas, view.get(), osg::Vec3d(x, y, 0));
        return wxPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    }

    //! Presses at from, moves to to in four steps and lets go, drawing as it goes.
    void drag(const wxPoint& from, const wxPoint& to)
    {
        sim.MouseMove(onScreen(canvas, from.x, from.y));
        gui::test::pumpFor(40);
        sim.MouseDown(wxMOUSE_BTN_LEFT);
        gui::test::pumpFor(40);
        canvas->redrawIfRequested();
        for (int i = 1; i <= 4; ++i)
        {
            const wxPoint p = onScreen(canvas, from.x + (to.x - from.x) * i / 4,
                                       from.y + (to.y - from.y) * i / 4);
            sim.MouseMove(p);
            tickUntil(canvas, [&] { return wxGetMousePosition() == p; });
            gui::test::pumpFor(30);
            canvas->redrawIfRequested();
        }
        sim.MouseUp(wxMOUSE_BTN_LEFT);
        gui::test::pumpFor(50);
        canvas->redrawIfRequested();
        drawNow(canvas);
    }

    void TearDown() override
    {
        view = nullptr;
        ScenesFixture::TearDown();
    }

    OSGwxOrtho2DCanvas* canvas = nullptr;
    osg::ref_ptr<TScene> view;
    wxUIActionSimulator sim;

private:
    static bool keepGoing(int, int) { return true; }
};

}  // namespace scene::test
