// The real main frame under a seeded stream of random user input, after the real head
// series was imported. Without options it drives a short run from a fixed seed; by hand:
//   test_random_input --seed N [--actions N] [--duration SECONDS] [--head FOLDER]
//                     [--batch N] [--log FILE] [--hang SECONDS] [--echo] [--no-plugin]
// (or OSTRADA_RANDOM_SEED, OSTRADA_RANDOM_ACTIONS, OSTRADA_RANDOM_SECONDS). A failure
// prints the seed and the action log that led to it; --hang is how long no action may
// take before the run counts as hung.
#include "AppTest.h"
#include "GuiTest.h"
#include "HeadSeries.h"
#include "RandomInput.h"
#include "TaskDriver.h"

#include "app/MainFrame.h"
#include "app/WizardState.h"
#include "data/document/ResourcePath.h"
#include "data/implants/ImplantDB.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/Storage.h"
#include "graph/scene/AppMode.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/UserSettings.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr std::uint64_t FIXED_SEED = 20260611;
constexpr long FIXED_ACTIONS = 150;

//! The options from the command line, then the environment, then the fixed short run.
app::test::SRandomInputOptions randomInputOptions()
{
    app::test::SRandomInputOptions options;
    options.seed = FIXED_SEED;
    options.head = testdata::headSeriesFolder();
    const auto env = [](const char* name) -> std::string
    {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    if (!env("OSTRADA_RANDOM_SEED").empty()) options.seed = std::stoull(env("OSTRADA_RANDOM_SEED"));
    if (!env("OSTRADA_RANDOM_ACTIONS").empty())
        options.actions = std::stol(env("OSTRADA_RANDOM_ACTIONS"));
    if (!env("OSTRADA_RANDOM_SECONDS").empty())
        options.seconds = std::stod(env("OSTRADA_RANDOM_SECONDS"));
    const std::vector<std::string>& args = gui::test::programArguments();
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--seed" && hasValue)
            options.seed = std::stoull(args[++i]);
        else if (a == "--actions" && hasValue)
            options.actions = std::stol(args[++i]);
        else if (a == "--duration" && hasValue)
            options.seconds = std::stod(args[++i]);
        else if (a == "--head" && hasValue)
            options.head = args[++i];
        else if (a == "--batch" && hasValue)
            options.batch = std::max(1, std::stoi(args[++i]));
        else if (a == "--log" && hasValue)
            options.logFile = args[++i];
        else if (a == "--hang" && hasValue)
            options.hangSeconds = std::stoi(args[++i]);
        else if (a == "--echo")
            options.echo = true;
        else if (a == "--no-plugin")
            options.plugin = false;
        else
            ADD_FAILURE() << "unknown option " << a;
    }
    if (options.actions <= 0 && options.seconds <= 0) options.actions = FIXED_ACTIONS;
    return options;
}

//! The program's folder of this test executable, laid out as the program's: the shipped
//! implant catalogue, the measurement plug-in and the window layout, as the installed
//! program has them.
void layOutProgramFolder(bool plugin)
{
    const fs::path program = data::getProgramDirectory();
    const fs::path build = app::test::buildRoot();
    std::error_code ec;
    fs::remove_all(program / "plugins", ec);
    fs::create_directories(program / "plugins");
    if (plugin)
        fs::copy_file(build / "plugins" / "measurement.so", program / "plugins" / "measurement.so");
    fs::remove_all(program / "implants", ec);
    fs::copy(build / "implants", program / "implants", fs::copy_options::recursive);
    fs::copy_file(build / "etc" / "Ostrada.conf", app::machineConfigPath().utf8_string(),
                  fs::copy_options::overwrite_existing);
}
}  // namespace

TEST(RandomInputTest, TheFrameSurvivesRandomInput)
{
    app::test::SRandomInputOptions options = randomInputOptions();
    ASSERT_TRUE(wxDirExists(wxString::FromUTF8(options.head)))
        << options.head << ": make it with tools/make_head_series.py";
    options.folder = app::test::scratchFolder("random_input_files");
    if (options.logFile.empty())
        options.logFile = app::test::scratchFolder("random_input_log") + "/actions.log";
    layOutProgramFolder(options.plugin);
    scene::CAppMode::getInstance()->resetMode();
    app::CWizardState::getInstance()->state = 0;
    const auto start = std::chrono::steady_clock::now();
    auto* frame = new CMainFrame(nullptr, CMainFrame::ID_MAIN_FRAME, "Ostrada under test");
    frame->SetSize(0, 0, 1200, 900);
    // Closed on every way out of the test, a failed assertion too.
    struct SCloser
    {
        CMainFrame* frame;
        ~SCloser()
        {
            gui::test::destroyAndPump(frame);
            data::CDataStorage::getInstance()->resetAll();
        }
    } closer{frame};
    ASSERT_TRUE(gui::test::showAndWait(frame));
    {
        // The shipped catalogue, as the program reads it from beside itself.
        data::CObjectPtr<data::CImplantDB> catalogue(
            data::CDataStorage::getInstance()->getEntry(data::Storage::ImplantDB));
        catalogue->clear();
        catalogue->load();
    }
    const std::string imported = app::test::importThroughTheMenu(frame, options.head);
    ASSERT_EQ(imported, "");
    gui::test::pumpFor(300);

    std::printf("random input: seed %llu, %s, head %s\n",
                static_cast<unsigned long long>(options.seed),
                options.seconds > 0 ? (std::to_string(int(options.seconds)) + " s").c_str()
                                    : (std::to_string(options.actions) + " actions").c_str(),
                options.head.c_str());
    std::fflush(stdout);
    bool ok = false;
    std::string report;
    {
        app::test::CRandomInput driver(frame, options);
        ok = driver.run();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report = "random input: seed " + std::to_string(options.seed) + ", " +
                 std::to_string(driver.actions()) + " actions, " +
                 std::to_string(driver.batches()) + " checks, " + std::to_string(driver.prompts()) +
                 " boxes and choosers, " + std::to_string(driver.dialogs()) + " dialog answers, " +
                 std::to_string(int(seconds)) + " s;";
        for (const auto& [kind, count] : driver.kinds())
            report += " " + kind + " " + std::to_string(count);
        std::printf("%s\n", report.c_str());
        if (!ok)
            std::fprintf(stderr,
                         "random input failed: %s\nseed %llu; rerun with --seed %llu --actions "
                         "%ld; the actions:\n%s",
                         driver.failure().c_str(), static_cast<unsigned long long>(options.seed),
                         static_cast<unsigned long long>(options.seed), driver.actions(),
                         driver.log().c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        EXPECT_TRUE(ok) << driver.failure();
    }
}

//! A seed cancels a task at the same point of its progress whether the task reports quickly
//! or slowly: the driver's choice follows the progress, not the clock, so a run can be
//! repeated from its seed.
TEST(RandomInputTest, ASeedCancelsATaskAtTheSamePointAtAnySpeed)
{
    const std::string folder = app::test::scratchFolder("random_input_progress");
    // The report at which the task saw its Cancel; -1: it ran to its end.
    const auto cancelledAt = [&](std::uint64_t seed, int pauseMs)
    {
        app::test::SRandomInputOptions options;
        options.seed = seed;
        options.actions = 1;
        options.folder = folder;
        options.logFile = folder + "/actions.log";
        app::test::CRandomInput driver(nullptr, options);
        CProgressHolder progress("A task", 100);
        constexpr int REPORTS = 30;
        for (int i = 0; i < REPORTS; ++i)
        {
            if (!progress->progress(i, REPORTS)) return i;
            if (pauseMs > 0) gui::test::pumpFor(pauseMs);
        }
        return -1;
    };
    int cancelled = 0;
    for (std::uint64_t seed : {1, 2, 3, 4, 5})
    {
        SCOPED_TRACE(seed);
        const int quick = cancelledAt(seed, 0);
        EXPECT_EQ(cancelledAt(seed, 30), quick);
        if (quick >= 0) ++cancelled;
    }
    // Some seeds cancel, or the comparison shows nothing.
    EXPECT_GT(cancelled, 0);
}

//! A threaded task reports as its threads get on, so two runs of one seed make different
//! numbers of reports before the drawn share of the bar: the log of the cancel reads the
//! same all the same, and two logs of one seed can be compared line by line.
TEST(RandomInputTest, ASeedLogsATaskCancelAlikeHoweverOftenTheTaskReports)
{
    const std::string folder = app::test::scratchFolder("random_input_progress_log");
    // The driver's log of a task that reports every step-th of its steps.
    const auto logOf = [&](std::uint64_t seed, int step)
    {
        app::test::SRandomInputOptions options;
        options.seed = seed;
        options.actions = 1;
        options.folder = folder;
        options.logFile = folder + "/actions.log";
        app::test::CRandomInput driver(nullptr, options);
        {
            CProgressHolder progress("A task", 100);
            constexpr int STEPS = 3000;
            // The last step is reported at either pace.
            for (int i = 0; i < STEPS + step - 1; i += step)
                if (!progress->progress(std::min(i, STEPS - 1), STEPS)) break;
        }
        return driver.log();
    };
    int cancelled = 0;
    for (std::uint64_t seed : {1, 2, 3, 4, 5})
    {
        SCOPED_TRACE(seed);
        const std::string often = logOf(seed, 1);
        EXPECT_EQ(logOf(seed, 7), often);
        if (often.find("cancelled") != std::string::npos) ++cancelled;
    }
    // Some seeds cancel, or the comparison shows nothing.
    EXPECT_GT(cancelled, 0);
}
