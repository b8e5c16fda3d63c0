// The DICOM import as a person runs it: the main frame's import command with its folder
// chooser, the scan under the progress dialog, the series selection, the import, the
// volume-of-interest dialog (its projections of the whole volume included) and the
// first frame of every view on screen that follows, drawn by the frame's redraw tick;
// the dialogs are answered by the benchmark as soon as they are modal. Beside it, in the same run:
// the data side's headless scan and import of the same files, and the peer, python3-pydicom reading
// and stacking them (bench/peers/dicom_import.py). Goal: the shell adds at most 20 % to the
// headless import. Arguments: SERIES_FOLDER and Google Benchmark's own. Needs a display (xvfb-run).
#include "app/MainFrame.h"
#include "app/StartUp.h"
#include "app/WizardState.h"
#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "data/storage/ObjectPtr.h"
#include "data/storage/StorableFactory.h"
#include "data/storage/Storage.h"
#include "data/volume/DensityData.h"
#include "data/volume/SeriesImport.h"
#include "graph/canvas/OSGCanvas.h"
#include "graph/canvas/XThreads.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/SeriesSelectionDialog.h"
#include "gui/dialogs/VolumeLimiterDialog.h"

#include "DicomPeer.h"
#include "MainFrameRun.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/button.h>
#include <wx/gdicmn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include <unistd.h>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace
{
std::string g_folder;
std::map<std::string, double> g_seconds;
std::map<std::string, std::vector<double>> g_runs;
std::map<std::string, std::string> g_peer;
CMainFrame* g_frame = nullptr;
bench::CMainFrameRun* g_run = nullptr;

//! Presses the button that takes the import on in each of its two modal dialogs.
class CAnswerDialogs : public wxEventFilter
{
public:
    CAnswerDialogs() { wxEvtHandler::AddFilter(this); }
    ~CAnswerDialogs() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent&) override
    {
        for (wxWindow* w : wxTopLevelWindows)
        {
            auto* dialog = dynamic_cast<wxDialog*>(w);
            if (!dialog || !dialog->IsModal() || dialog == m_answered) continue;
            int id = 0;
            if (dynamic_cast<CSeriesSelectionDialog*>(dialog)) id = CSeriesSelectionDialog::ID_LOAD;
            if (dynamic_cast<CVolumeLimiterDialog*>(dialog)) id = CVolumeLimiterDialog::ID_APPLY;
            if (!id) continue;
            m_answered = dialog;
            dialog->CallAfter(
                [dialog, id]
                {
                    wxCommandEvent click(wxEVT_BUTTON, id);
                    click.SetEventObject(dialog);
                    dialog->GetEventHandler()->ProcessEvent(click);
                });
        }
        return Event_Skip;
    }

private:
    wxDialog* m_answered = nullptr;
};

//! Runs prepare untimed, then run timed, once per iteration; keeps the best time.
template <class P, class F>
void timed(benchmark::State& state, const char* name, P prepare, F run)
{
    double best = 1e300;
    for (auto _ : state)
    {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        g_runs[name].push_back(s);
        state.SetIterationTime(s);
    }
    g_seconds[name] = best;
}

void BM_ImportCommand(benchmark::State& state)
{
    gui::setPromptHandler(
        [](const gui::SPrompt&) {
            return gui::SAnswer{wxOK, wxString::FromUTF8(g_folder.c_str())};
        });
    bool ok = true;
    timed(
        state, "task",
        []
        {
            // The planning of the previous run goes, and the views show the empty one,
            // before the clock starts: the headless import starts empty too.
            data::CDataStorage::getInstance()->resetAll();
            app::CWizardState::getInstance()->state = 0;
            g_run->waitForFrames(g_run->frameCounts(), 20);
            bench::pumpEvents(100);
        },
        [&]
        {
            CAnswerDialogs answers;
            wxCommandEvent event(wxEVT_MENU, CMainFrame::ID_IMPORT_DICOM);
            event.SetEventObject(g_frame);
            g_frame->ProcessWindowEvent(event);
            // The first frame of every view after the import, as the frame's redraw
            // tick draws it.
            ok = ok && g_run->waitForFrames(g_run->frameCounts(), 20);
            ok = ok && app::CWizardState::getInstance()->state == 1;
        });
    gui::setPromptHandler({});
    if (!ok) state.SkipWithError("import through the command failed");
}

bool alwaysGoOn(int, int) { return true; }

void BM_HeadlessImport(benchmark::State& state)
{
    data::CStorableFactory factory;
    data::CDataStorage storage;
    storage.setFactory(&factory);
    factory.registerEntry(data::Storage::PatientData,
                          &data::CObjectHolder<data::CDensityData>::create);
    bool ok = true;
    timed(
        state, "headless", [&] { storage.resetAll(); },
        [&]
        {
            data::CDicomLoader loader;
            tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(g_folder));
            ok = ok && series &&
                 data::CSeriesImport::importInto(*series->getSerie(0),
                                                 data::CSeriesImport::tProgressFunc(&alwaysGoOn),
                                                 data::Storage::PatientData, storage);
        });
    if (!ok) state.SkipWithError("headless import failed");
}

std::string peerScript() { return bench::dicomPeerScript(); }

void BM_PeerPydicom(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<double> runs;
        if (!bench::runDicomPeer(peerScript(), g_folder, "pydicom", 3, g_peer, runs))
        {
            state.SkipWithError("the peer did not run");
            return;
        }
        // The best of its warm runs, as ours is the best of its runs.
        const double s = *std::min_element(runs.begin(), runs.end());
        state.SetIterationTime(s);
        g_seconds["peer"] = g_seconds.count("peer") ? std::min(g_seconds["peer"], s) : s;
    }
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(bench::CMainFrameBenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 2)
    {
        std::cerr << "usage: bench_import_task SERIES_FOLDER [benchmark options]\n";
        return 1;
    }
    g_folder = argv[1];
    // The frame as a person works in it: over the whole screen of the display, every
    // view laid out and on screen before the first import. The import stores its folder
    // in the per-user configuration, which the run keeps off the real home.
    bench::CMainFrameRun run;
    if (!run.start(argv, "ostrada-bench-import")) return 1;
    g_run = &run;
    g_frame = run.frame();
    // The views the layout shows (the others wait in their notebook tabs).
    const auto shown = []
    {
        for (int view = 0; view < CMainFrame::VIEW_COUNT; ++view)
        {
            OSGwxCanvas* canvas = g_frame->getViewCanvas(view);
            if (canvas && canvas->IsShownOnScreen()) return true;
        }
        return false;
    };
    for (int i = 0; i < 100 && !shown(); ++i) bench::pumpEvents(50);
    bench::pumpEvents(500);
    for (int view = 0; view < CMainFrame::VIEW_COUNT; ++view)
        if (OSGwxCanvas* canvas = g_frame->getViewCanvas(view))
            std::printf("view %d: %d x %d%s\n", view, canvas->GetClientSize().x,
                        canvas->GetClientSize().y, canvas->IsShownOnScreen() ? "" : " (hidden)");

    benchmark::RegisterBenchmark("ImportCommand", BM_ImportCommand)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("HeadlessImport", BM_HeadlessImport)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("PeerPydicom", BM_PeerPydicom)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();

#ifdef _OPENMP
    const int threads = omp_get_max_threads();
#else
    const int threads = 1;
#endif
    std::printf("threads: ours %d (OpenMP), peer 1 (python3-pydicom), %u cores\n", threads,
                std::thread::hardware_concurrency());
    if (g_seconds.count("task") && g_seconds.count("headless"))
        std::printf(
            "import through the command %.3f s, headless import %.3f s: shell adds "
            "%.1f %% (goal at most 20 %%)\n",
            g_seconds["task"], g_seconds["headless"],
            100.0 * (g_seconds["task"] / g_seconds["headless"] - 1.0));
    const auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    if (!g_runs["task"].empty() && !g_runs["headless"].empty())
        std::printf(
            "medians of %zu runs: through the command %.3f s, headless import %.3f s: "
            "shell adds %.1f %%\n",
            g_runs["task"].size(), median(g_runs["task"]), median(g_runs["headless"]),
            100.0 * (median(g_runs["task"]) / median(g_runs["headless"]) - 1.0));
    if (g_seconds.count("peer"))
        std::printf("peer pydicom %.3f s (shape %s)\n", g_seconds["peer"],
                    g_peer.count("pydicom shape") ? g_peer["pydicom shape"].c_str() : "?");
    std::fflush(stdout);

    benchmark::Shutdown();
    return 0;
}
