// The preparation thread: a new volume cancels the running preparation, and
// cleanup stops and joins the thread, also in the middle of a preparation.
#include "RendererTestSupport.h"

#include "core/data/LogCapture.h"
#include "graph/vr/VolumeRendering.h"
#include "system/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace QsVR;
using vrtest::makeVolume;
using vrtest::waitFor;
using vrtest::waitPrepared;

namespace
{
//! Holds the worker inside the first plane of a preparation until released.
class CHeldRenderer : public QsVolumeRendering
{
public:
    ~CHeldRenderer() override { cleanup(); }

    void holdNextPreparation() { m_hold.store(true); }
    void holdNextGradients() { m_holdGradients.store(true); }
    bool waitHeld() { return m_held.wait(20000); }
    void release() { m_go.set(); }
    int planes() const { return m_planes.load(); }
    //! The most planes of any volume prepared.
    int deepest() const { return m_deepest.load(); }

protected:
    void planePrepared(int plane, int planes) override
    {
        m_planes.fetch_add(1);
        for (int d = m_deepest.load(); d < planes && !m_deepest.compare_exchange_weak(d, planes);)
        {
        }
        if (plane == 0 && m_hold.exchange(false))
        {
            m_held.set();
            m_go.wait(20000);
        }
    }

    void gradientPlanePrepared(int plane, int) override
    {
        if (plane == 0 && m_holdGradients.exchange(false))
        {
            m_held.set();
            m_go.wait(20000);
        }
    }

private:
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_holdGradients{false};
    std::atomic<int> m_planes{0};
    std::atomic<int> m_deepest{0};
    tvk::sys::CEvent m_held{false, true};
    tvk::sys::CEvent m_go{false, true};
};

int constantA(int, int, int) { return 1000; }
int constantB(int, int, int) { return -500; }
}  // namespace

TEST(VolumeRendererWorker, ANewVolumeCancelsTheRunningPreparation)
{
    CHeldRenderer r;
    r.setQuality(3);
    auto a = makeVolume(32, 32, 40, 1, 1, 1, &constantA);
    auto b = makeVolume(16, 16, 20, 1, 1, 1, &constantB);
    r.holdNextPreparation();
    r.setData(a.get());
    ASSERT_TRUE(r.waitHeld());
    // The worker sits in A's first plane: B arrives, then the worker goes on.
    r.setData(b.get());
    a.reset();  // the renderer keeps its own reference to the voxels it still reads
    r.release();
    ASSERT_TRUE(waitPrepared(r));
    std::vector<std::uint16_t> voxels;
    int size[3];
    ASSERT_TRUE(r.getPreparedVolume(voxels, size));
    EXPECT_EQ(size[0], 16);
    EXPECT_EQ(size[2], 20);
    EXPECT_EQ(voxels, std::vector<std::uint16_t>(16 * 16 * 20, densityToTexel(-500)));
    // A stopped after its first plane; B was prepared whole, gradients included.
    EXPECT_EQ(r.planes(), 1 + 20);
    std::vector<std::uint16_t> gradients;
    ASSERT_TRUE(r.getPreparedGradients(gradients, size));
    ASSERT_EQ(gradients.size(), 4 * voxels.size());
    for (std::size_t i = 0; i < gradients.size(); i += 4)
        ASSERT_EQ(std::vector<std::uint16_t>(gradients.begin() + i, gradients.begin() + i + 4),
                  (std::vector<std::uint16_t>{32768, 32768, 32768, densityToTexel(-500)}));
}

TEST(VolumeRendererWorker, AVolumeArrivingDuringAPreparationIsPreparedAfterIt)
{
    CHeldRenderer r;
    r.setQuality(3);
    auto a = makeVolume(8, 8, 8, 1, 1, 1, &constantA);
    r.setData(a.get());
    auto b = makeVolume(8, 8, 6, 1, 1, 1, &constantB);
    r.setData(b.get());
    std::vector<std::uint16_t> voxels;
    int size[3] = {0, 0, 0};
    EXPECT_TRUE(waitFor([&] { return r.getPreparedVolume(voxels, size) && size[2] == 6; }));
    EXPECT_EQ(voxels, std::vector<std::uint16_t>(8 * 8 * 6, densityToTexel(-500)));
}

TEST(VolumeRendererWorker, CleanupStopsAndJoinsThePreparationThread)
{
    data::test::CLogCapture log;
    CHeldRenderer r;
    r.setQuality(3);
    auto a = makeVolume(32, 32, 64, 1, 1, 1, &constantA);
    r.holdNextPreparation();
    r.setData(a.get());
    ASSERT_TRUE(r.waitHeld());
    std::atomic<bool> cleaned{false};
    std::thread stopper(
        [&]
        {
            r.cleanup();
            cleaned.store(true);
        });
    // Cleanup waits for the worker, which is still held in its first plane.
    tvk::sys::sleep(50);
    EXPECT_FALSE(cleaned.load());
    r.release();
    stopper.join();
    EXPECT_TRUE(cleaned.load());
    // The preparation gave up after the plane it was in; nothing was handed over.
    EXPECT_EQ(r.planes(), 1);
    EXPECT_EQ(r.getState(), 0u);
    EXPECT_EQ(r.getErrors(), unsigned(QsVolumeRendering::ERROR_NO_DATA));
    EXPECT_EQ(log.text().find("terminate() failed"), std::string::npos) << log.text();
    // Nothing more is prepared afterwards.
    r.setData(a.get());
    tvk::sys::sleep(300);
    EXPECT_EQ(r.planes(), 1);
    r.cleanup();  // a second time does nothing
}

TEST(VolumeRendererWorker, ManyQuickChangesEndWithTheLastVolume)
{
    QsVolumeRendering r;
    r.setQuality(2);
    std::vector<std::unique_ptr<data::CDensityData>> volumes;
    for (int i = 0; i < 12; ++i)
    {
        volumes.push_back(
            makeVolume(20 + 2 * i, 18, 14, 1, 1, 1, [i](int, int, int) { return 100 * i; }));
        r.setData(volumes.back().get());
        if (i % 3 == 0) r.setQuality(i % 2 ? 1 : 2);
        // The data model drops the volume as soon as it is replaced.
        if (i > 0) volumes[i - 1].reset();
    }
    r.setQuality(3);
    std::vector<std::uint16_t> voxels;
    int size[3] = {0, 0, 0};
    EXPECT_TRUE(waitFor([&] { return r.getPreparedVolume(voxels, size) && size[0] == 42; }));
    EXPECT_EQ(voxels, std::vector<std::uint16_t>(42 * 18 * 14, densityToTexel(1100)));
}

TEST(VolumeRendererWorker, ANewVolumeOrCleanupStopsTheGradientPreparation)
{
    // Held in the first plane of A's gradients: the worker gives them up, for B or
    // for good.
    for (const bool replaced : {true, false})
    {
        CHeldRenderer r;
        r.setQuality(3);
        auto a = makeVolume(32, 32, 40, 1, 1, 1, &constantA);
        auto b = makeVolume(16, 16, 20, 1, 1, 1, &constantB);
        r.holdNextGradients();
        r.setData(a.get());
        ASSERT_TRUE(r.waitHeld());
        std::vector<std::uint16_t> gradients;
        int size[3] = {0, 0, 0};
        if (replaced)
        {
            r.setData(b.get());
            r.release();
            ASSERT_TRUE(waitPrepared(r));
            ASSERT_TRUE(r.getPreparedGradients(gradients, size));
            EXPECT_EQ(size[0], 16);
            EXPECT_EQ(size[2], 20);
            EXPECT_EQ(gradients[3], densityToTexel(-500));
        }
        else
        {
            std::thread stopper([&] { r.cleanup(); });
            tvk::sys::sleep(50);
            r.release();
            stopper.join();
            EXPECT_EQ(r.getState(), 0u);
            EXPECT_FALSE(r.getPreparedGradients(gradients, size));
        }
        // A's density planes were all prepared before its gradients.
        EXPECT_EQ(r.planes(), 40 + (replaced ? 20 : 0));
    }
}

TEST(VolumeRendererWorker, AFinishedPreparationAsksTheViewForAFrame)
{
    // Nothing else asks: a volume prepared after the last input would wait for the next.
    const QsVolumeRendering* renderer = nullptr;
    std::atomic<int> withVolume{0};
    vrtest::CTestViewHost host({},
                               [&]
                               {
                                   if (renderer->getState() & QsVolumeRendering::STATE_UPLOAD)
                                       ++withVolume;
                               });
    QsVolumeRendering r;
    renderer = &r;
    r.setHost(&host);
    auto a = makeVolume(32, 32, 40, 1, 1, 1, &constantA);
    r.setData(a.get());
    EXPECT_TRUE(waitFor([&] { return withVolume.load() == 1; }));
    // A new quality, which the panel asks for before it is prepared.
    r.setQuality(3);
    EXPECT_TRUE(waitFor([&] { return withVolume.load() == 2; }));
    r.cleanup();
}

TEST(VolumeRendererWorker, AQualityWhoseTextureExceedsTheCardGivesWayBeforeAnythingIsPrepared)
{
    // 64 x 64 x 48 voxels: 393,216 bytes at quality 3, 49,152 at 2, 6,144 at 1 and 0.
    auto volume = makeVolume(64, 64, 48, 1, 1, 1, &constantA);
    struct SCase
    {
        const char* what;
        STextureLimits cap;
        unsigned wanted;
        int used;
        int planes;
    };
    const SCase cases[] = {
        {"fits", {64, 393216}, 3, 3, 48},
        {"one byte short", {0, 393215}, 3, 2, 24},
        {"sides too long", {63, 0}, 3, 2, 24},
        {"two levels down", {0, 49151}, 3, 1, 12},
        {"a lower wish that fits", {0, 393215}, 2, 2, 24},
        // Nothing fits: the wanted level is prepared, and its upload will tell.
        {"nothing fits", {8, 0}, 3, 3, 48},
    };
    for (const SCase& c : cases)
    {
        data::test::CLogCapture log;
        CHeldRenderer r;
        r.capTextureLimits(c.cap);
        EXPECT_EQ(r.getTextureLimits().maxBytes, c.cap.maxBytes) << c.what;
        r.setQuality(c.wanted);
        r.setData(volume.get());
        ASSERT_TRUE(waitPrepared(r)) << c.what;
        EXPECT_EQ(r.getParameters().quality, c.used) << c.what;
        std::vector<std::uint16_t> voxels;
        int size[3] = {0, 0, 0};
        ASSERT_TRUE(r.getPreparedVolume(voxels, size)) << c.what;
        EXPECT_EQ(size[2], c.planes) << c.what;
        // No plane of a texture that cannot be used was prepared.
        EXPECT_EQ(r.deepest(), c.planes) << c.what;
        const bool lowered = c.used != int(c.wanted);
        EXPECT_EQ(log.text().find("does not fit the graphics card") != std::string::npos, lowered)
            << c.what << ": " << log.text();
    }
}
