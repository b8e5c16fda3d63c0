// An implant shows in a slice view exactly while the slice cuts its body: in the
// axial, coronal, sagittal and normal-slice views of the real frame, an upright and a
// tilted implant are shown with the slice on the body's edges, drawn with it through
// the middle and hidden one voxel beyond the edges, whether their number labels are on
// or off. An implant across a slice is drawn where its axis meets the slice also with the
// slice exactly on its entry or apex plane, whichever side of the slice it lies on.
#include "ImplantFrameFixture.h"

#include "data/slices/OrthoSlice.h"

#include <osg/BoundingBox>
#include <osg/Quat>
#include <osg/io_utils>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <tuple>

using namespace implants::test;
using gui::test::grabFrame;
using gui::test::pumpUntil;

namespace
{
struct SImplantCase
{
    const char* name;
    osg::Vec3d axis;
};

const SImplantCase implantCases[] = {
    {"upright", osg::Vec3d(0, 0, 1)},
    {"tilted", osg::Vec3d(0.45, -0.35, 0.82)},
};

//! Pixels in which two frames of one canvas differ.
int differingPixels(const osg::Image* a, const osg::Image* b)
{
    if (!a || !b || a->s() != b->s() || a->t() != b->t()) return -1;
    int n = 0;
    for (int y = 0; y < a->t(); ++y)
        for (int x = 0; x < a->s(); ++x) n += std::memcmp(a->data(x, y), b->data(x, y), 3) != 0;
    return n;
}

class ImplantsInSlicesTest : public ImplantFrameFixture
{
protected:
    //! The body's radius: the largest of the catalogue record's sections of positive
    //! length.
    double bodyRadius(const data::CImplant& implant)
    {
        data::CObjectPtr<data::CImplantDB> catalogue(storage().getEntry(data::Storage::ImplantDB));
        const data::SImplantEntry* entry = catalogue->findType(implant.getType().typeId);
        EXPECT_NE(entry, nullptr);
        if (!entry) return 0.0;
        const data::CImplantTypeDescriptor& d = entry->descriptor;
        const struct
        {
            float from, to, r0, r1;
        } sections[] = {{0, d.lh, d.r1, d.r1e},
                        {d.lh, d.lh + d.lb, d.r2, d.r2e},
                        {d.lh + d.lb, d.length, d.r3, d.r4}};
        double r = 0.0;
        for (const auto& s : sections)
            if (s.to > s.from) r = std::max({r, double(d.radius * s.r0), double(d.radius * s.r1)});
        return r;
    }
    //! The body's own box in volume millimetres: about the axis, from the entry point
    //! (0) to the apex (L).
    osg::BoundingBox bodyBox(const data::CImplant& implant)
    {
        const double r = bodyRadius(implant);
        const osg::BoundingBox local(-r, -r, 0, r, r, implant.getType().length);
        osg::BoundingBox box;
        for (unsigned c = 0; c < 8; ++c) box.expandBy(local.corner(c) * implant.getPlacement());
        return box;
    }

    //! Creates the one implant of the test; its entry point is chosen so that its body
    //! ends inside voxel layers, away from the slice planes of every axis.
    void place(const osg::Vec3d& axis, const osg::Vec3d& near)
    {
        DeleteAllImplantsSignal::getInstance()->invoke();
        osg::Vec3d dir = axis;
        dir.normalize();
        ASSERT_EQ(CreateImplantSignal::getInstance()->invoke(osg::Vec3f(near), osg::Vec3f(dir)), 0);
        const osg::BoundingBox first = bodyBox(implantIn(0));
        osg::Vec3d shift;
        for (int a = 0; a < 3; ++a)
        {
            // Between the drawn slices.
            const double d = planeAt(a, 1) - planeAt(a, 0);
            auto offPlanes = [&](double v)
            {
                const double f = (v - planeAt(a, 0)) / d - std::floor((v - planeAt(a, 0)) / d);
                return f > 0.15 && f < 0.85;
            };
            for (int k = 0; k < 8; ++k)
            {
                shift[a] = k * d / 8;
                if (offPlanes(first._min[a] + shift[a]) && offPlanes(first._max[a] + shift[a]))
                    break;
            }
        }
        moveTo(osg::Vec3d(implantIn(0).getEntryPoint()) + shift);
    }
    void moveTo(const osg::Vec3d& entry)
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant));
        osg::Matrixd m = implant->getPlacement();
        m.setTrans(entry);
        implant->setPlacement(m);
        storage().invalidate(implant.getEntry(), 0);
    }
    void setLabel(bool on)
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant));
        implant->setLabelShown(on);
        storage().invalidate(implant.getEntry(), 0);
    }
    void setVisible(bool on)
    {
        data::CObjectPtr<data::CImplant> implant(storage().getEntry(data::Storage::Implant));
        implant->setVisible(on);
        storage().invalidate(implant.getEntry(), 0);
    }

    osg::Vec3d voxel()
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        return osg::Vec3d(v->getDX(), v->getDY(), v->getDZ());
    }
    int count(int axis)
    {
        data::CObjectPtr<data::CDensityData> v(storage().getEntry(data::Storage::PatientData));
        return axis == 0 ? v->getXSize() : axis == 1 ? v->getYSize() : v->getZSize();
    }
    //! Where the views draw slice i of an axis, in volume millimetres: the first slice on
    //! the volume's lower face, the last on its upper one.
    double planeAt(int axis, int i)
    {
        const int n = count(axis);
        return n > 1 ? voxel()[axis] * n * i / (n - 1) : 0.0;
    }
    void setSlice(int axis, int position)
    {
        if (axis == 2)
        {
            data::CObjectPtr<data::COrthoSliceXY> s(storage().getEntry(data::Storage::SliceXY));
            s->setPosition(position);
            storage().invalidate(s.getEntry(), 0);
        }
        else if (axis == 1)
        {
            data::CObjectPtr<data::COrthoSliceXZ> s(storage().getEntry(data::Storage::SliceXZ));
            s->setPosition(position);
            storage().invalidate(s.getEntry(), 0);
        }
        else
        {
            data::CObjectPtr<data::COrthoSliceYZ> s(storage().getEntry(data::Storage::SliceYZ));
            s->setPosition(position);
            storage().invalidate(s.getEntry(), 0);
        }
    }

    //! What the view shows of the implant: whether it is shown, and the pixels in which
    //! its frame differs from the same frame with the implant made invisible.
    std::pair<bool, int> seen(int view)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        osg::CImplantVisualizer* v = visualizer(view, 0);
        EXPECT_NE(v, nullptr);
        if (!v) return {false, 0};
        // Two frames: the shown flags follow the update of the first one.
        grabFrame(canvas);
        osg::ref_ptr<osg::Image> with = grabFrame(canvas);
        const bool shown = v->isShown();
        setVisible(false);
        pumpUntil([&] { return !v->isShown(); });
        grabFrame(canvas);
        osg::ref_ptr<osg::Image> without = grabFrame(canvas);
        setVisible(true);
        grabFrame(canvas);
        return {shown, differingPixels(with.get(), without.get())};
    }
    //! Whether a view shows the implant, and its body's own pixels in the disc of
    //! `radius` about where the view shows a point of the volume: those in which the
    //! frame differs from the same frame without the body, and those counted.
    std::tuple<bool, int, int> bodyPixelsAt(int view, const osg::Vec3d& point, int radius)
    {
        OSGwxCanvas* canvas = frame->getViewCanvas(view);
        osg::CImplantVisualizer* v = visualizer(view, 0);
        EXPECT_NE(v, nullptr);
        if (!v) return {false, -1, 0};
        // Two frames: the shown flags follow the update of the first one.
        grabFrame(canvas);
        osg::ref_ptr<osg::Image> with = grabFrame(canvas);
        const bool shown = v->isShown();
        osg::ref_ptr<osg::Image> without = gui::test::grabFrameWithout(canvas, bodyDrawables(v));
        const wxPoint p = pixelOfVolume(view, point);
        const auto [differing, disc] =
            gui::test::differingNear(with.get(), without.get(), p.x, p.y, radius);
        return {shown, differing, disc};
    }
    //! Pixels per millimetre of a view along a direction in its plane.
    double pixelsPerMm(int view, const osg::Vec3d& at, const osg::Vec3d& along)
    {
        const osg::Vec3d d = windowOfVolume(view, at + along) - windowOfVolume(view, at);
        return osg::Vec2d(d.x(), d.y()).length() / along.length();
    }

    //! Hidden: not shown and no pixel of it drawn. Shown: the view shows it and, where
    //! the slice runs through its middle, draws it.
    enum EExpect
    {
        HIDDEN,
        SHOWN,
        DRAWN
    };
    void expectSeen(int view, EExpect expected, const std::string& what)
    {
        const auto [shown, pixels] = seen(view);
        EXPECT_EQ(shown, expected != HIDDEN) << what;
        if (expected == HIDDEN)
        {
            EXPECT_EQ(pixels, 0) << what;
        }
        else if (expected == DRAWN)
        {
            EXPECT_GT(pixels, 20) << what;
        }
    }
};

TEST_F(ImplantsInSlicesTest, AnOrthoSliceShowsTheImplantOnlyWhileItCutsTheBody)
{
    struct SView
    {
        int view;
        int axis;  // the slice's normal axis
        const char* name;
    };
    const SView views[] = {{AXIAL, 2, "axial"}, {CORONAL, 1, "coronal"}, {SAGITTAL, 0, "sagittal"}};
    const osg::Vec3d half = realHalf();
    for (const SView& view : views)
    {
        showView(view.view);
        for (const SImplantCase& implant : implantCases)
        {
            place(implant.axis, half + osg::Vec3d(7, -9, -4));
            const osg::BoundingBox body = bodyBox(implantIn(0));
            // The outermost slices through the body and the next ones out.
            int first = 0;
            while (planeAt(view.axis, first) < body._min[view.axis]) ++first;
            int last = count(view.axis) - 1;
            while (planeAt(view.axis, last) > body._max[view.axis]) --last;
            ASSERT_LT(first, last);
            for (bool label : {false, true})
            {
                setLabel(label);
                // At the body's edges the slice may pass the box's corner only, or
                // run behind what is drawn of the body: there the flag tells.
                const std::pair<int, EExpect> positions[] = {{first - 1, HIDDEN},
                                                             {first, SHOWN},
                                                             {(first + last) / 2, DRAWN},
                                                             {last, SHOWN},
                                                             {last + 1, HIDDEN}};
                for (const auto& [position, expected] : positions)
                {
                    setSlice(view.axis, position);
                    std::ostringstream what;
                    what << view.name << " slice " << position << ", " << implant.name
                         << " implant over " << body._min[view.axis] << ".." << body._max[view.axis]
                         << " mm, label " << (label ? "on" : "off");
                    expectSeen(view.view, expected, what.str());
                }
            }
        }
    }
}

TEST_F(ImplantsInSlicesTest, ASliceOnTheEntryOrApexPlaneOrThroughTheBodyDrawsItWhereTheAxisMeetsIt)
{
    const osg::Vec3d half = realHalf();
    struct SView
    {
        int view;
        int axis;  // the slice's normal axis; -1: the normal slice
        const char* name;
    };
    const SView views[] = {{AXIAL, 2, "axial"},
                           {CORONAL, 1, "coronal"},
                           {SAGITTAL, 0, "sagittal"},
                           {NORMAL, -1, "normal"}};
    const struct
    {
        const char* name;
        double along;  // where the plane meets the axis, in lengths from the entry point
    } wheres[] = {{"entry", 0.0}, {"middle", 0.5}, {"apex", 1.0}};
    for (const SView& view : views)
    {
        showView(view.view);
        // A point of the view's plane and the plane's normal, in volume millimetres.
        osg::Vec3d onPlane, normal;
        if (view.axis >= 0)
        {
            const int slice = count(view.axis) / 2 + 3;
            setSlice(view.axis, slice);
            onPlane = half + osg::Vec3d(7, -9, -4);
            onPlane[view.axis] = planeAt(view.axis, slice);
            normal[view.axis] = 1.0;
        }
        else
        {
            scene::CNormalScene* scene = normalScene();
            ASSERT_NE(scene, nullptr);
            ASSERT_TRUE(pumpUntil([&] { return scene->hasValidPlane(); }));
            const osg::Vec3d point = GetCurvePointSignal::getInstance()->invoke();
            normal = GetCurveDirectionSignal::getInstance()->invoke();
            normal.normalize();
            // Up the plane from the curve point to the volume's middle height.
            osg::Vec3d up(0, 0, half.z() - point.z());
            up -= normal * (up * normal);
            // Off the line of the curve's crossing drawn over the image.
            osg::Vec3d across = normal ^ osg::Vec3d(0, 0, 1);
            across.normalize();
            onPlane = point + up + across * 6.0;
        }
        for (const double side : {1.0, -1.0})
            for (const auto& where : wheres)
            {
                const osg::Vec3d axis = normal * side;
                DeleteAllImplantsSignal::getInstance()->invoke();
                ASSERT_EQ(CreateImplantSignal::getInstance()->invoke(osg::Vec3f(onPlane),
                                                                     osg::Vec3f(axis)),
                          0);
                const data::CImplant placed = implantIn(0);
                moveTo(onPlane - axis * (where.along * placed.getType().length));
                // Inside the apex's section, the smallest one the plane may meet.
                const osg::Vec3d inPlane =
                    normal ^ (view.axis == 2 ? osg::Vec3d(1, 0, 0) : osg::Vec3d(0, 0, 1));
                const int radius =
                    int(0.4 * placed.getType().radius * pixelsPerMm(view.view, onPlane, inPlane));
                const auto [shown, differing, disc] = bodyPixelsAt(view.view, onPlane, radius);
                std::ostringstream what;
                what << view.name << " view, plane on the " << where.name << ", axis " << axis
                     << ": body pixels within " << radius << " px of the axis";
                EXPECT_TRUE(shown) << what.str();
                EXPECT_GT(disc, 0) << what.str();
                EXPECT_EQ(differing, disc) << what.str();
            }
    }
}

TEST_F(ImplantsInSlicesTest, TheNormalSliceShowsTheImplantOnlyWhileItsWidenedBodyReachesThePlane)
{
    showView(NORMAL);
    scene::CNormalScene* normal = normalScene();
    ASSERT_NE(normal, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return normal->hasValidPlane(); }));
    const osg::Vec3d point = GetCurvePointSignal::getInstance()->invoke();
    osg::Vec3d n = GetCurveDirectionSignal::getInstance()->invoke();
    n.normalize();
    const double dx = voxel().x();
    const osg::Vec3d half = realHalf();
    for (const SImplantCase& implant : implantCases)
    {
        place(implant.axis, half);
        const data::CImplant placed = implantIn(0);
        // The body's box in its own frame, widened by 1.3 about its centre: its reach
        // along the plane's normal from the centre.
        osg::Quat toImplant;
        toImplant.makeRotate(osg::Vec3d(placed.getDirection()), osg::Vec3d(0, 0, 1));
        const osg::Vec3d local = toImplant * n;
        const double length = placed.getType().length;
        const double r = bodyRadius(placed);
        const double reach = 1.3 * (std::abs(local.x()) * r + std::abs(local.y()) * r +
                                    std::abs(local.z()) * length / 2);
        // Up the plane from the curve point to the volume's middle height.
        osg::Vec3d up(0, 0, half.z() - point.z());
        up -= n * (up * n);
        const osg::Vec3d axis = placed.getDirection();
        for (bool label : {false, true})
        {
            setLabel(label);
            const std::pair<double, EExpect> distances[] = {{0.0, DRAWN},
                                                            {reach - 0.25 * dx, SHOWN},
                                                            {reach + dx, HIDDEN},
                                                            {-(reach - 0.25 * dx), SHOWN},
                                                            {-(reach + dx), HIDDEN}};
            for (const auto& [distance, expected] : distances)
            {
                moveTo(point + up + n * distance - axis * (length / 2));
                std::ostringstream what;
                what << implant.name << " implant centred " << distance
                     << " mm off the plane (reach " << reach << " mm), label "
                     << (label ? "on" : "off");
                expectSeen(NORMAL, expected, what.str());
            }
        }
    }
}

}  // namespace
