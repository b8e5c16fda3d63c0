/*
 * Checks the global signal catalogue and the delivery rules of its signals. A table pairs each
 * signal's expected number with its NUMBER constant and its stringized name, and one test checks
 * numbers, uniqueness and naming. Other tests invoke signals with no handler and compare the
 * results with the defaults. Receiver structs are connected to see which handlers run, with what
 * values and through which references, and handlers are blocked, unblocked and disconnected. Tests
 * on global instances disconnect what they connect; tests of unanswered or blocked calls build
 * local signals of each type.
 */
#include "data/document/GlobalSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// One catalogue row: the number the signal should have, the one its type declares, and its name
// for failure messages.
struct SRow
{
    int expected;
    int actual;
    const char* name;
};
// Stringizes the signal type so each row carries its own name; the macro is undefined right after
// the table.
#define ROW(number, Signal) \
    SRow { number, Signal::NUMBER, #Signal }

const SRow CATALOGUE[] = {
    ROW(102, SetSliceXYPositionSignal),
    ROW(103, SetSliceXZPositionSignal),
    ROW(104, SetSliceYZPositionSignal),
    ROW(105, SetSliceXYModeSignal),
    ROW(106, SetSliceXZModeSignal),
    ROW(107, SetSliceYZModeSignal),
    ROW(108, SetVoiXMinSignal),
    ROW(109, SetVoiXMaxSignal),
    ROW(110, SetVoiYMinSignal),
    ROW(111, SetVoiYMaxSignal),
    ROW(112, SetVoiZMinSignal),
    ROW(113, SetVoiZMaxSignal),
    ROW(201, SetActiveDataSetSignal),
    ROW(202, GetActiveDataSetSignal),
    ROW(203, GetActiveCoordinatesIdSignal),
    ROW(204, GetCoordinatesConvSignal),
    ROW(205, GetPatientCoordinatesConvSignal),
    ROW(301, SetDensityWindowSignal),
    ROW(302, GetDensityWindowSignal),
    ROW(303, EstimateDensityWindowSignal),
    ROW(304, SetColoringSignal),
    ROW(305, GetColoringTypeSignal),
    ROW(401, SetModelMeshSignal),
    ROW(402, SetModelColorSignal),
    ROW(403, ShowModelSignal),
    ROW(404, GetModelColorSignal),
    ROW(405, IsModelShownSignal),
    ROW(501, GetSceneNodePositionASignal),
    ROW(502, GetSceneNodePositionBSignal),
    ROW(503, GetSceneNodePositionCSignal),
    ROW(601, ShowSliceXYSignal),
    ROW(602, ShowSliceXZSignal),
    ROW(603, ShowSliceYZSignal),
    ROW(604, IsSliceXYShownSignal),
    ROW(605, IsSliceXZShownSignal),
    ROW(606, IsSliceYZShownSignal),
    ROW(607, ShowNormalSliceSignal),
    ROW(608, IsNormalSliceShownSignal),
    ROW(701, ClearDrawingsSignal),
    ROW(750, SaveSnapshotSignal),
    ROW(751, UndoSignal),
    ROW(752, RedoSignal),
    ROW(802, SetRegionsShownSignal),
    ROW(803, SetRegionColorSignal),
    ROW(804, GetRegionColorSignal),
    ROW(1001, SetNormalSlicePositionSignal),
    ROW(1002, ShowDentalCurveSignal),
    ROW(1003, SetCurvePositionSignal),
    ROW(1004, CurvePositionReleasedSignal),
    ROW(1005, IsDentalCurveShownSignal),
    ROW(1006, GetCurveParameterSignal),
    ROW(1007, SetCurveParameterSignal),
    ROW(1101, CurveVisualizerSignal),
    ROW(1105, UpdatePanoramicViewSignal),
    ROW(1106, UpdateNormalViewSignal),
    ROW(1112, NormalPlaneMovedSignal),
    ROW(1113, GetNormalPlanePositionSignal),
    ROW(1114, GetNormalPlaneDirectionSignal),
    ROW(1123, GetCurvePointSignal),
    ROW(1124, GetCurveDirectionSignal),
    ROW(1200, SetImplantVisibleSignal),
    ROW(1201, ShowImplantsSignal),
    ROW(1202, SetImplantMovableSignal),
    ROW(1203, SetImplantsMovableSignal),
    ROW(1204, IsImplantVisibleSignal),
    ROW(1205, IsImplantSlotUsedSignal),
    ROW(1206, CreateImplantSignal),
    ROW(1207, DeleteImplantSignal),
    ROW(1208, DeleteAllImplantsSignal),
    ROW(1209, SetCurrentImplantTypeSignal),
    ROW(1210, AreImplantsShownSignal),
    ROW(1211, SaveImplantsSnapshotSignal),
    ROW(1212, ApplyImplantTypeSignal),
    ROW(1213, GetImplantTypeSignal),
    ROW(1214, GetImplantCountSignal),
    ROW(1215, GetFlaggedImplantCountSignal),
    ROW(1216, ShowImplantLabelsSignal),
};
#undef ROW

// Invokes a query nobody answers and compares with the expected default. A signal of
// the number's own type stands in for the global one, which long-lived documents of
// other tests in this process may be connected to.
template <class S, class R, class... Args>
void expectUnanswered(const R& expected, Args&&... args)
{
    // A fresh signal of the same type has no handlers, so invoke must fall back to its default
    // result, which is compared with expected.
    typename S::TSignal s;
    EXPECT_TRUE(s.invoke(std::forward<Args>(args)...) == expected) << "signal " << S::NUMBER;
}

// Records what arrived through reference arguments.
struct SReceiver
{
    const void* first = nullptr;
    const void* second = nullptr;
    int calls = 0;

    // Records the addresses it receives and writes 1, 2, 3 into position, so the caller sees both
    // that no copy was made and that the write comes back.
    void planeMoved(osg::Vec3f& position, osg::Vec3f& direction)
    {
        first = &position;
        second = &direction;
        position.set(1, 2, 3);
        ++calls;
    }
    int createImplant(const osg::Vec3f& position, const osg::Vec3f& direction)
    {
        first = &position;
        second = &direction;
        return 7;
    }
    bool implantType(int slot, data::CImplantTypeDescriptor& type)
    {
        // Accepts slots 0 to 19 only and leaves type untouched otherwise; slot 4 gives typeId 104.
        if (slot < 0 || slot > 19) return false;
        type = data::CImplantTypeDescriptor::catalogDefault();
        type.typeId = 100 + slot;
        return true;
    }
    void currentType(const data::CImplantTypeDescriptor& type) { first = &type; }
    void regionColor(int, const data::CColor4<unsigned char>& colour) { first = &colour; }
    // Voxel size 0.5, 0.5, 2 over 10 voxels per axis, so the real z size is 10 x 2 = 20.
    data::CCoordinatesConv conv() { return data::CCoordinatesConv(0.5, 0.5, 2.0, 10, 10, 10); }
};
}  // namespace

TEST(GlobalSignalsTest, CatalogueNumbersAreTheDocumentedOnesAndDistinct)
{
    std::set<int> seen;
    for (const auto& row : CATALOGUE)
    {
        EXPECT_EQ(row.actual, row.expected) << row.name;
        // insert's second is false for a number already seen, and the message names the row that
        // repeats it.
        EXPECT_TRUE(seen.insert(row.actual).second) << row.name << " reuses " << row.actual;
        const std::string name = row.name;
        // Every name must end in Signal; substr takes its last six characters.
        EXPECT_EQ(name.substr(name.size() - 6), "Signal") << name;
    }
    // 77 distinct numbers, one per catalogue row.
    EXPECT_EQ(seen.size(), 77u);
}

TEST(GlobalSignalsTest, UnansweredQueriesGiveTheDefaults)
{
    const osg::Vec3f zero(0, 0, 0);
    osg::Vec3f a(1, 1, 1), b(0, 0, 1);

    expectUnanswered<GetActiveDataSetSignal>(0);
    expectUnanswered<GetActiveCoordinatesIdSignal>(0);
    expectUnanswered<GetColoringTypeSignal>(0);
    expectUnanswered<GetImplantCountSignal>(0);
    expectUnanswered<GetFlaggedImplantCountSignal>(0);
    // The create query also falls back to 0 when unanswered, after taking two vectors.
    expectUnanswered<CreateImplantSignal>(0, a, b);

    expectUnanswered<IsModelShownSignal>(false, 801);
    expectUnanswered<IsSliceXYShownSignal>(false);
    expectUnanswered<IsSliceXZShownSignal>(false);
    expectUnanswered<IsSliceYZShownSignal>(false);
    expectUnanswered<IsNormalSliceShownSignal>(false);
    expectUnanswered<IsDentalCurveShownSignal>(false);
    expectUnanswered<IsImplantVisibleSignal>(false, 0);
    expectUnanswered<IsImplantSlotUsedSignal>(false, 0);
    expectUnanswered<AreImplantsShownSignal>(false);

    expectUnanswered<GetCurveParameterSignal>(0.0);

    expectUnanswered<GetSceneNodePositionASignal>(zero);
    expectUnanswered<GetSceneNodePositionBSignal>(zero);
    expectUnanswered<GetSceneNodePositionCSignal>(zero);
    expectUnanswered<GetNormalPlanePositionSignal>(zero);
    expectUnanswered<GetNormalPlaneDirectionSignal>(zero);
    expectUnanswered<GetCurvePointSignal>(zero);
    expectUnanswered<GetCurveDirectionSignal>(zero);

    expectUnanswered<GetDensityWindowSignal>(data::SDensityWindow{0, 0});
    expectUnanswered<EstimateDensityWindowSignal>(data::SDensityWindow{0, 0});

    expectUnanswered<GetCoordinatesConvSignal>(data::CCoordinatesConv());
    expectUnanswered<GetPatientCoordinatesConvSignal>(data::CCoordinatesConv());
    // The global instance is queried directly here; it answers with a real y size of 64.
    EXPECT_DOUBLE_EQ(GetCoordinatesConvSignal::getInstance()->invoke().getRealSizeY(), 64.0);

    expectUnanswered<GetModelColorSignal>(data::CColor4<float>(0, 0, 0, 0), 801);
    expectUnanswered<GetRegionColorSignal>(data::CColor4<unsigned char>(0, 0, 0, 0), 1);

    // The type query leaves its out argument alone when nobody answers.
    data::CImplantTypeDescriptor type = data::CImplantTypeDescriptor::catalogDefault();
    // With nobody answering, the query returns false and the descriptor keeps its catalogue
    // default.
    expectUnanswered<GetImplantTypeSignal>(false, 0, type);
    EXPECT_EQ(type, data::CImplantTypeDescriptor::catalogDefault());
}

namespace
{
// Records what the commands deliver.
struct SCommandReceiver
{
    // Handler names in arrival order, so both which handlers ran and their order are checked.
    std::vector<std::string> calls;
    std::uint32_t released = 0;
    int centre = 0, width = 0;

    void slice(int) { calls.push_back("slice"); }
    void window(int c, int w)
    {
        centre = c;
        width = w;
        calls.push_back("window");
    }
    void clear() { calls.push_back("clear"); }
    void curveReleased(std::uint32_t value)
    {
        released = value;
        calls.push_back("released");
    }
};
}  // namespace

TEST(GlobalSignalsTest, CommandsReachOnlyUnblockedHandlersWithTheirValues)
{
    SCommandReceiver r;
    SetSliceXYPositionSignal::TSignal slice;
    SetDensityWindowSignal::TSignal window;
    ClearDrawingsSignal::TSignal clear;
    CurvePositionReleasedSignal::TSignal released;
    // Invoking before anything is connected reaches no one and must not fail.
    slice.invoke(5);
    window.invoke(500, 2000);
    EXPECT_TRUE(r.calls.empty());

    const auto c = slice.connect(&r, &SCommandReceiver::slice);
    window.connect(&r, &SCommandReceiver::window);
    clear.connect(&r, &SCommandReceiver::clear);
    released.connect(&r, &SCommandReceiver::curveReleased);
    // Blocking the slice connection makes the next slice invoke skip it, while the other three
    // handlers still deliver.
    slice.block(c);
    slice.invoke(5);
    window.invoke(-400, 2500);
    clear.invoke();
    // The slider's value is 32-bit: every bit arrives, none more.
    released.invoke(0xFFFFFFFFu);
    // slice is missing because its connection is blocked; the rest arrive in the order invoked.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"window", "clear", "released"}));
    EXPECT_EQ(r.centre, -400);
    EXPECT_EQ(r.width, 2500);
    EXPECT_EQ(r.released, 0xFFFFFFFFu);
    // Compile-time check that the released signal takes exactly a std::uint32_t.
    EXPECT_TRUE((std::is_same_v<CurvePositionReleasedSignal::TSignal,
                                tvk::mod::CSignal<void, std::uint32_t>>));
}

TEST(GlobalSignalsTest, ReferenceArgumentsReachHandlersUncopied)
{
    SReceiver r;

    auto* moved = NormalPlaneMovedSignal::getInstance();
    // Global instances are used here, and each connection is removed at the end of its block, so
    // no handler is left behind for other tests.
    const auto c1 = moved->connect(&r, &SReceiver::planeMoved);
    osg::Vec3f position, direction(0, 0, 1);
    moved->invoke(position, direction);
    // Matching addresses show the handler got the caller's objects by reference, not copies.
    EXPECT_EQ(r.first, &position);
    EXPECT_EQ(r.second, &direction);
    EXPECT_EQ(position, osg::Vec3f(1, 2, 3));
    moved->disconnect(c1);

    auto* create = CreateImplantSignal::getInstance();
    const auto c2 = create->connect(&r, &SReceiver::createImplant);
    const osg::Vec3f p(1, 2, 3), d(0, 0, 1);
    // The handler's 7 becomes the invoke result, and the const vectors also arrive by address.
    EXPECT_EQ(create->invoke(p, d), 7);
    EXPECT_EQ(r.first, &p);
    EXPECT_EQ(r.second, &d);
    create->disconnect(c2);

    auto* current = SetCurrentImplantTypeSignal::getInstance();
    const auto c3 = current->connect(&r, &SReceiver::currentType);
    const data::CImplantTypeDescriptor t;
    current->invoke(t);
    EXPECT_EQ(r.first, &t);
    current->disconnect(c3);

    auto* region = SetRegionColorSignal::getInstance();
    const auto c4 = region->connect(&r, &SReceiver::regionColor);
    const data::CColor4<unsigned char> colour(255, 128, 128, 128);
    region->invoke(3, colour);
    EXPECT_EQ(r.first, &colour);
    region->disconnect(c4);
}

TEST(GlobalSignalsTest, ImplantTypeQueryFillsTheCallersDescriptor)
{
    SReceiver r;
    auto* query = GetImplantTypeSignal::getInstance();
    const auto c = query->connect(&r, &SReceiver::implantType);

    data::CImplantTypeDescriptor type;
    // Slot 4 succeeds with typeId 100 + 4; the expected length of 5 comes from catalogDefault.
    EXPECT_TRUE(query->invoke(4, type));
    EXPECT_EQ(type.typeId, 104);
    EXPECT_EQ(type.length, 5.0f);

    const data::CImplantTypeDescriptor before = type;
    // Slots 20 and -1 lie outside 0 to 19, so the handler returns false and the descriptor still
    // equals the copy taken before.
    EXPECT_FALSE(query->invoke(20, type));
    EXPECT_FALSE(query->invoke(-1, type));
    EXPECT_EQ(type, before);
    query->disconnect(c);
}

TEST(GlobalSignalsTest, ConverterQueryAnswersTheHandlersCopyOrTheDefaultWhenBlocked)
{
    SReceiver r;
    auto* query = GetCoordinatesConvSignal::getInstance();
    const auto c = query->connect(&r, &SReceiver::conv);
    // While connected, the query returns the handler's converter.
    EXPECT_EQ(query->invoke(), data::CCoordinatesConv(0.5, 0.5, 2.0, 10, 10, 10));
    query->block(c);
    // A blocked handler is skipped, which leaves the default-constructed converter.
    EXPECT_EQ(query->invoke(), data::CCoordinatesConv());
    query->unblock(c);
    // Unblocked again, the handler answers: 10 voxels x 2 gives a real z size of 20.
    EXPECT_DOUBLE_EQ(query->invoke().getRealSizeZ(), 20.0);
    query->disconnect(c);
}
