// A workspace loaded as a person loads it: the main frame's command with its file
// chooser, the read under the progress dialog and the first frame of every view on
// screen after it, over an open planning that the same workspace loaded before. Figures:
// the whole command, the longest time the window's thread ran no event (it repaints and
// hears the Cancel button only in events; goal: under half a second), and for Cancel
// clicked on the progress dialog at several points of the load (a real click through the
// X server), how soon the load ends and whether the open planning stayed as it was.
// Arguments: WORKSPACE_FILE and Google Benchmark's own; a workspace of a 1024^3 volume
// comes from `bench_large_volume SERIES_FOLDER --keep`. Needs a display (xvfb-run) and
// xdotool, and about three times the volume's memory.
// With --save: the load command with its progress reports' figures (the longest time
// between two and at one percent), then the save command into
// ostrada_bench_saved_by_command.edp beside WORKSPACE_FILE with the same figures and the
// window's longest stall, and Cancel clicked at several points of the save (the file saved
// before must stay, with no temporary beside it).
#include "app/MainFrame.h"
#include "app/StartUp.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/XThreads.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/Prompts.h"

#include "MainFrameRun.h"
#include "FileMark.h"
#include "ProcessStatus.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using bench::SFileMark;
using Clock = std::chrono::steady_clock;

std::string g_file;
CMainFrame* g_frame = nullptr;
bench::CMainFrameRun* g_run = nullptr;
double g_commandSeconds = 0;
std::string g_show;  // "panoramic", "vr" or empty: the default layout

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

//! Watches the events the window's thread runs: the longest time between two of them
//! (the frame's redraw tick comes every 40 ms while events run) and where the Cancel
//! button of the progress dialog lies on the screen.
class CEventWatch : public wxEventFilter
{
public:
    CEventWatch() { wxEvtHandler::AddFilter(this); }
    ~CEventWatch() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent&) override
    {
        const Clock::time_point now = Clock::now();
        const double gap = seconds(m_last, now);
        if (gap > m_longest)
        {
            m_longest = gap;
            m_longestAt = seconds(m_start, m_last);
        }
        m_last = now;
        if (m_cancelX < 0)
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<CProgress*>(w); dialog && dialog->IsShown())
                    if (wxWindow* button = dialog->FindWindow(wxID_CANCEL);
                        button && button->IsShownOnScreen())
                    {
                        const wxRect r = button->GetScreenRect();
                        m_cancelY = r.y + r.height / 2;
                        m_cancelX = r.x + r.width / 2;
                    }
        return Event_Skip;
    }

    //! The time since the last event counts too.
    double longest()
    {
        FilterEvent(m_dummy);
        return m_longest;
    }
    //! Seconds from the start to where the longest gap began.
    double longestAt() const { return m_longestAt; }
    int cancelX() const { return m_cancelX; }
    int cancelY() const { return m_cancelY; }

private:
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = m_start;
    double m_longest = 0;
    double m_longestAt = 0;
    std::atomic<int> m_cancelX{-1}, m_cancelY{-1};
    wxCommandEvent m_dummy;
};

//! A voxel of the open planning that no workspace holds: it stays only while the open
//! planning does.
constexpr short MARKER = 12345;

void markPlanning()
{
    data::CObjectPtr<data::CDensityData> d(
        data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
    if (d->getXSize() > 0) d->set(1, 1, 1, MARKER);
}

bool planningMarked()
{
    data::CObjectPtr<data::CDensityData> d(
        data::CDataStorage::getInstance()->getEntry(data::Storage::PatientData));
    return d->getXSize() > 1 && d->at(1, 1, 1) == MARKER;
}

//! Clicks the progress dialog's Cancel with xdotool a given time after t0, as soon as the
//! dialog shows it; a negative time clicks nothing.
class CCancelClicker
{
public:
    CCancelClicker(double cancelAfter, Clock::time_point t0, CEventWatch& watch) : m_t0(t0)
    {
        if (cancelAfter < 0) return;
        m_thread = std::thread(
            [this, cancelAfter, &watch]
            {
                const auto at = m_t0 + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(cancelAfter));
                while (Clock::now() < at && !m_done)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                while (watch.cancelX() < 0 && !m_done)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (m_done) return;
                const std::string cmd = "xdotool mousemove " + std::to_string(watch.cancelX()) +
                                        " " + std::to_string(watch.cancelY()) + " click 1";
                m_clickedNs = (Clock::now() - m_t0).count();
                if (std::system(cmd.c_str()) != 0) std::cerr << "xdotool failed\n";
            });
    }
    ~CCancelClicker() { stop(); }
    CCancelClicker(const CCancelClicker&) = delete;
    CCancelClicker& operator=(const CCancelClicker&) = delete;

    //! The command has ended: no click comes after this.
    void stop()
    {
        m_done = true;
        if (m_thread.joinable()) m_thread.join();
    }
    bool clicked() const { return m_clickedNs > 0; }
    Clock::time_point clickedAt() const { return m_t0 + Clock::duration(m_clickedNs.load()); }

private:
    Clock::time_point m_t0;
    std::atomic<bool> m_done{false};
    std::atomic<long long> m_clickedNs{0};
    std::thread m_thread;
};

struct SLoad
{
    bool loaded = false;
    std::vector<wxString> boxes;
    double seconds = 0;  // the command, up to the views' first frames after it
    double command = 0;  // the command alone: the progress dialog is up
    double longestGap = 0, longestGapAt = 0;
    double cancelAnswer = -1;  // from the click to the end of the command
};

//! Runs the load command; with cancelAfter >= 0, clicks Cancel that many seconds after
//! the command started.
SLoad loadCommand(double cancelAfter)
{
    SLoad result;
    gui::setPromptHandler(
        [&](const gui::SPrompt& prompt)
        {
            if (prompt.kind == gui::SPrompt::FILE_OPEN)
                return gui::SAnswer{wxOK, wxString::FromUTF8(g_file.c_str())};
            if (prompt.kind == gui::SPrompt::MESSAGE) result.boxes.push_back(prompt.message);
            return gui::SAnswer{wxNO, wxString()};
        });
    CEventWatch watch;
    const Clock::time_point t0 = Clock::now();
    CCancelClicker clicker(cancelAfter, t0, watch);
    const std::vector<unsigned> counts = g_run->frameCounts();
    wxCommandEvent event(wxEVT_MENU, CMainFrame::ID_LOAD_WORKSPACE);
    event.SetEventObject(g_frame);
    g_frame->ProcessWindowEvent(event);
    const Clock::time_point commandEnd = Clock::now();
    clicker.stop();
    result.loaded = result.boxes.empty();
    if (result.loaded) g_run->waitForFrames(counts, 60);
    const Clock::time_point end = Clock::now();
    result.seconds = seconds(t0, end);
    result.command = seconds(t0, commandEnd);
    result.longestGap = watch.longest();
    result.longestGapAt = watch.longestAt();
    if (clicker.clicked())
        result.cancelAnswer = seconds(clicker.clickedAt(), result.loaded ? end : commandEnd);
    gui::setPromptHandler({});
    return result;
}

//! The open planning: the workspace itself, loaded whole.
bool openPlanning()
{
    const SLoad load = loadCommand(-1);
    if (!load.loaded && !load.boxes.empty()) std::cerr << load.boxes[0] << "\n";
    bench::pumpEvents(200);
    return load.loaded;
}

void BM_LoadCommand(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (!openPlanning())
        {
            state.SkipWithError("the workspace does not load");
            return;
        }
        const SLoad load = loadCommand(-1);
        if (!load.loaded)
        {
            state.SkipWithError("the workspace does not load");
            return;
        }
        g_commandSeconds = load.command;
        if (const char* shot = std::getenv("OSTRADA_SCREENSHOT"))
            std::system(("import -window root " + std::string(shot)).c_str());
        state.SetIterationTime(load.seconds);
        state.counters["longest_stall_s"] = load.longestGap;
        std::printf(
            "load command %.2f s, %.2f s up to the views' first frames; longest stall "
            "of the window %.3f s, from %.2f s on\n",
            load.command, load.seconds, load.longestGap, load.longestGapAt);
    }
}

void BM_CancelledLoads(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (g_commandSeconds <= 0)
        {
            state.SkipWithError("no whole load before");
            return;
        }
        double slowest = 0;
        // Points of the command (the progress dialog's time): the check, the read, the
        // decoding of the last part.
        for (const double at : {0.1, 0.3, 0.5, 0.65, 0.8, 0.9, 0.97})
        {
            if (!planningMarked() && !openPlanning())
            {
                state.SkipWithError("the workspace does not load");
                return;
            }
            markPlanning();
            const SLoad load = loadCommand(at * g_commandSeconds);
            const bool kept = planningMarked();
            std::printf(
                "Cancel at %.0f %% (%.2f s): %s, answered after %.3f s, longest stall "
                "%.3f s, the open planning %s\n",
                100 * at, at * g_commandSeconds, load.loaded ? "the load had ended" : "cancelled",
                load.cancelAnswer, load.longestGap, kept ? "kept" : "NOT KEPT");
            if (!load.loaded) slowest = std::max(slowest, load.cancelAnswer);
            if (!load.loaded && load.boxes.size() == 1)
                std::printf("  box: %s\n", load.boxes[0].utf8_string().c_str());
        }
        state.SetIterationTime(slowest);
    }
}

//! The reports of the task under way, as its progress dialog hears them: the longest time
//! between two (the dialog repaints and hears Cancel only in them) and the longest time
//! the bar stood at one percent.
class CReportWatch
{
public:
    CReportWatch()
    {
        CProgress::setReportHook([this](CProgress&, int done, int total) { report(done, total); });
    }
    ~CReportWatch() { CProgress::setReportHook({}); }
    CReportWatch(const CReportWatch&) = delete;
    CReportWatch& operator=(const CReportWatch&) = delete;

    //! The task ended (now, or at end): the time since the last report counts too.
    void finish(Clock::time_point end = Clock::now()) { report(-1, -1, end); }

    int reports() const { return m_reports; }
    double longestGap() const { return m_longestGap; }
    double longestPercent() const { return m_longestPercent; }
    int longestPercentAt() const { return m_longestPercentAt; }

private:
    void report(int done, int total, Clock::time_point now = Clock::now())
    {
        m_longestGap = std::max(m_longestGap, seconds(m_last, now));
        m_last = now;
        const int percent = total > 0 ? int(std::int64_t(done) * 100 / total) : -1;
        if (percent != m_percent || done < 0)
        {
            if (seconds(m_percentSince, now) > m_longestPercent)
            {
                m_longestPercent = seconds(m_percentSince, now);
                m_longestPercentAt = m_percent;
            }
            m_percent = percent;
            m_percentSince = now;
        }
        if (done >= 0) ++m_reports;
    }

    Clock::time_point m_last = Clock::now();
    Clock::time_point m_percentSince = m_last;
    int m_percent = -1;
    int m_reports = 0;
    double m_longestGap = 0;
    double m_longestPercent = 0;
    int m_longestPercentAt = -1;
};

void printReports(const char* what, const CReportWatch& reports)
{
    std::printf(
        "  %s: %d progress reports, longest gap between two %.3f s, longest at one "
        "percent %.3f s (at %d %%)\n",
        what, reports.reports(), reports.longestGap(), reports.longestPercent(),
        reports.longestPercentAt());
}

//! The workspace the save command writes, beside the one loaded.
std::string g_saveFile;
double g_saveSeconds = 0;

//! Files a save left beside its target besides the target itself.
int strayFiles()
{
    const std::filesystem::path file(g_saveFile);
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        if (e.path().filename().string().find("." + file.filename().string()) == 0) ++n;
    return n;
}

struct SSave
{
    bool saved = false;
    std::vector<wxString> boxes;
    double command = 0;
    double longestGap = 0, longestGapAt = 0;
    double cancelAnswer = -1;  // from the click to the end of the command
};

//! Runs the save command into g_saveFile; with cancelAfter >= 0, clicks Cancel that many
//! seconds after the command started.
SSave saveCommand(double cancelAfter, CReportWatch& reports)
{
    SSave result;
    gui::setPromptHandler(
        [&](const gui::SPrompt& prompt)
        {
            if (prompt.kind == gui::SPrompt::FILE_SAVE)
                return gui::SAnswer{wxOK, wxString::FromUTF8(g_saveFile.c_str())};
            if (prompt.kind == gui::SPrompt::MESSAGE) result.boxes.push_back(prompt.message);
            return gui::SAnswer{wxNO, wxString()};
        });
    CEventWatch watch;
    const Clock::time_point t0 = Clock::now();
    CCancelClicker clicker(cancelAfter, t0, watch);
    wxCommandEvent event(wxEVT_MENU, CMainFrame::ID_SAVE_WORKSPACE);
    event.SetEventObject(g_frame);
    g_frame->ProcessWindowEvent(event);
    const Clock::time_point end = Clock::now();
    reports.finish();
    clicker.stop();
    result.saved = result.boxes.empty();
    result.command = seconds(t0, end);
    result.longestGap = watch.longest();
    result.longestGapAt = watch.longestAt();
    if (clicker.clicked()) result.cancelAnswer = seconds(clicker.clickedAt(), end);
    gui::setPromptHandler({});
    return result;
}

//! The load command over the open planning with the figures of its reports; it opens the
//! planning that the saves write.
void BM_LoadReports(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (!openPlanning())
        {
            state.SkipWithError("the workspace does not load");
            return;
        }
        CReportWatch reports;
        const Clock::time_point start = Clock::now();
        const SLoad load = loadCommand(-1);
        // Up to the end of the command, without the wait for the views' first frames.
        reports.finish(start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(load.command)));
        if (!load.loaded)
        {
            state.SkipWithError("the workspace does not load");
            return;
        }
        state.SetIterationTime(load.command);
        state.counters["longest_stall_s"] = load.longestGap;
        state.counters["longest_percent_s"] = reports.longestPercent();
        std::printf("load command %.2f s; longest stall of the window %.3f s, from %.2f s on\n",
                    load.command, load.longestGap, load.longestGapAt);
        printReports("load", reports);
        bench::pumpEvents(200);
    }
}

void BM_SaveCommand(benchmark::State& state)
{
    for (auto _ : state)
    {
        CReportWatch reports;
        const SSave save = saveCommand(-1, reports);
        if (!save.saved)
        {
            if (!save.boxes.empty()) std::cerr << save.boxes[0] << "\n";
            state.SkipWithError("the workspace was not saved");
            return;
        }
        g_saveSeconds = save.command;
        state.SetIterationTime(save.command);
        state.counters["longest_stall_s"] = save.longestGap;
        state.counters["longest_percent_s"] = reports.longestPercent();
        std::printf("save command %.2f s; longest stall of the window %.3f s, from %.2f s on\n",
                    save.command, save.longestGap, save.longestGapAt);
        printReports("save", reports);
        bench::pumpEvents(200);
    }
}

//! Cancel clicked at several points of the save: how soon the command ends, and the file
//! saved before must stay as it was, with no temporary beside it.
void BM_CancelledSaves(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (g_saveSeconds <= 0)
        {
            state.SkipWithError("no whole save before");
            return;
        }
        SFileMark before = SFileMark::of(g_saveFile);
        double slowest = 0;
        for (const double at : {0.05, 0.2, 0.4, 0.6, 0.8, 0.95})
        {
            CReportWatch reports;
            const SSave save = saveCommand(at * g_saveSeconds, reports);
            // A save that ended before the click replaced the file, as it should.
            const bool kept = save.saved || SFileMark::of(g_saveFile) == before;
            const int strays = strayFiles();
            std::printf(
                "Cancel at %.0f %% (%.2f s): %s, answered after %.3f s, longest stall "
                "%.3f s, the old file %s, %d temporary files\n",
                100 * at, at * g_saveSeconds, save.saved ? "the save had ended" : "cancelled",
                save.cancelAnswer, save.longestGap,
                save.saved ? "replaced"
                : kept     ? "kept"
                           : "NOT KEPT",
                strays);
            before = SFileMark::of(g_saveFile);
            printReports("save", reports);
            if (!save.saved) slowest = std::max(slowest, save.cancelAnswer);
            if (!save.saved && save.boxes.size() == 1)
                std::printf("  box: %s\n", save.boxes[0].utf8_string().c_str());
            bench::pumpEvents(200);
        }
        state.SetIterationTime(slowest);
        std::printf("a Cancel of the save answered within %.3f s at worst\n", slowest);
    }
}

//! With --save: the load with the figures of its reports (it opens the planning), the save
//! command into a file beside the workspace, and saves cancelled over that file.
void registerSaveBenchmarks()
{
    for (const auto& [name, run] :
         {std::pair{"LoadReports", &BM_LoadReports}, std::pair{"SaveCommand", &BM_SaveCommand},
          std::pair{"CancelledSaves", &BM_CancelledSaves}})
        benchmark::RegisterBenchmark(name, run)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
}

//! What the window does once the progress dialog of a load has closed: when the dialog
//! went, when every view on screen had drawn its first frame after that, the longest
//! time the window's thread ran no event from the close on, and the resident memory.
class CAfterCloseWatch : public wxEventFilter
{
public:
    CAfterCloseWatch() { wxEvtHandler::AddFilter(this); }
    ~CAfterCloseWatch() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent&) override
    {
        note();
        return Event_Skip;
    }

    //! Looks at the dialog and the views now; called by each event and by the waits.
    void note()
    {
        const Clock::time_point now = Clock::now();
        const double gap = seconds(m_last, now);
        if (m_closed && gap > m_longest)
        {
            m_longest = gap;
            m_longestAt = seconds(m_closedAt, m_last);
        }
        if (!m_closed && m_dialogSeen) m_lastGapShown = gap;
        bool shown = false;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CProgress*>(w); dialog && dialog->IsShown())
                shown = true;
        m_last = now;
        if (shown) m_dialogSeen = true;
        if (m_dialogSeen && !shown && !m_closed)
        {
            m_closed = true;
            m_closedAt = now;
            // The time the dialog stood without an event before it went: its last part.
            m_beforeClose = m_lastGapShown;
            m_counts = g_run->frameCounts();
        }
        if (m_closed && m_firstFrames < 0)
        {
            bool all = true;
            for (int view = 0; view < CMainFrame::VIEW_COUNT; ++view)
            {
                OSGwxCanvas* canvas = g_frame->getViewCanvas(view);
                if (canvas && canvas->IsShownOnScreen() &&
                    canvas->getFrameCount() <= m_counts[size_t(view)])
                    all = false;
            }
            if (all) m_firstFrames = seconds(m_closedAt, now);
        }
    }

    bool closed() const { return m_closed; }
    //! Seconds from the close to the views' first frames; -1 while not all drew.
    double firstFrames() const { return m_firstFrames; }
    double longest() const { return m_longest; }
    double longestAt() const { return m_longestAt; }
    //! The time without events up to the dialog's close (the dialog frozen before it went).
    double beforeClose() const { return m_beforeClose; }

private:
    bool m_dialogSeen = false;
    double m_lastGapShown = 0, m_beforeClose = 0;
    bool m_closed = false;
    Clock::time_point m_closedAt, m_last = Clock::now();
    std::vector<unsigned> m_counts;
    double m_firstFrames = -1;
    double m_longest = 0, m_longestAt = 0;
};

double residentGiB() { return double(bench::statusKb("VmRSS:")) / (1024.0 * 1024.0); }

//! --after-load: the workspace loaded into the fresh program, then over the planning it
//! opened, twice. For the loads over it, the stall of the window after the progress
//! dialog closed; after each load (and the views' preparation after it), the resident
//! memory: a load over an open planning should hold no more than the first one.
void BM_AfterLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        double worst = 0;
        for (int load = 0; load < 3; ++load)
        {
            bool ok = false;
            CAfterCloseWatch watch;
            {
                gui::setPromptHandler(
                    [&](const gui::SPrompt& prompt)
                    {
                        if (prompt.kind == gui::SPrompt::FILE_OPEN)
                            return gui::SAnswer{wxOK, wxString::FromUTF8(g_file.c_str())};
                        return gui::SAnswer{wxNO, wxString()};
                    });
                wxCommandEvent event(wxEVT_MENU, CMainFrame::ID_LOAD_WORKSPACE);
                event.SetEventObject(g_frame);
                g_frame->ProcessWindowEvent(event);
                gui::setPromptHandler({});
                ok = watch.closed();
            }
            // The views' first frames, then the time the views may still take for the
            // volume rendering's texture.
            const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
            while (ok && watch.firstFrames() < 0 && Clock::now() < end)
            {
                bench::pumpEvents(1);
                watch.note();
            }
            for (int i = 0; i < 4000; ++i)
            {
                bench::pumpEvents(1);
                watch.note();
            }
            if (!ok)
            {
                state.SkipWithError("the workspace does not load");
                return;
            }
            std::printf(
                "load %d (%s): no event for %.3f s up to the dialog's close; views' "
                "first frames %.3f s after the close; longest stall of the window after "
                "the close %.3f s, from %.3f s on; resident %.2f GiB\n",
                load + 1, load == 0 ? "into the fresh program" : "over the open planning",
                watch.beforeClose(), watch.firstFrames(), watch.longest(), watch.longestAt(),
                residentGiB());
            state.counters[("rss_GiB_" + std::to_string(load + 1)).c_str()] = residentGiB();
            if (load > 0) worst = std::max(worst, watch.longest());
        }
        state.SetIterationTime(worst);
        state.counters["longest_stall_after_close_s"] = worst;
    }
}

int runAfterLoad()
{
    benchmark::RegisterBenchmark("AfterLoad", BM_AfterLoad)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(bench::CMainFrameBenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 2)
    {
        std::cerr << "usage: bench_workspace_load_task WORKSPACE_FILE [benchmark options]\n";
        return 1;
    }
    g_file = argv[1];
    bool afterLoad = false;
    for (int i = 2; i < argc; ++i)
    {
        if (std::string(argv[i]).rfind("--show=", 0) == 0) g_show = argv[i] + 7;
        if (std::string(argv[i]) == "--after-load") afterLoad = true;
        if (std::string(argv[i]) == "--save")
            g_saveFile =
                (std::filesystem::path(g_file).parent_path() / "ostrada_bench_saved_by_command.edp")
                    .string();
    }
    // The load stores its folder in the per-user configuration: the run keeps it off the
    // real home.
    bench::CMainFrameRun run;
    if (!run.start(argv, "ostrada-bench-load")) return 1;
    g_run = &run;
    g_frame = run.frame();
    for (int i = 0; i < 100 && !g_frame->IsShownOnScreen(); ++i) bench::pumpEvents(50);
    bench::pumpEvents(500);
    // The panoramic view in front of the notebook it shares with the 3D view, or the 3D
    // view (in front already) with the volume rendering on.
    std::vector<int> commands;
    if (g_show == "panoramic") commands = {CMainFrame::ID_SHOW_PANORAMIC_VIEW};
    if (g_show == "vr") commands = {CMainFrame::ID_ENABLE_VOLUME_RENDERING};
    for (int id : commands)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(g_frame);
        g_frame->ProcessWindowEvent(event);
        bench::pumpEvents(300);
    }
    for (int view = 0; view < CMainFrame::VIEW_COUNT; ++view)
        if (OSGwxCanvas* canvas = g_frame->getViewCanvas(view))
            std::printf("view %d: %d x %d%s\n", view, canvas->GetClientSize().x,
                        canvas->GetClientSize().y, canvas->IsShownOnScreen() ? "" : " (hidden)");

    if (afterLoad) return runAfterLoad();
    if (g_saveFile.empty())
    {
        benchmark::RegisterBenchmark("LoadCommand", BM_LoadCommand)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark("CancelledLoads", BM_CancelledLoads)
            ->UseManualTime()
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
    else
        registerSaveBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(stdout);

    benchmark::Shutdown();
    return 0;
}
