// Start-up of the whole program: from the start of the process to its main frame shown on
// the X server (mapped and viewable), several runs. The peer is a bare wxWidgets program
// (this executable started again with --bare-frame) showing a frame of the same size: the
// cost of the window library and the process itself, which the program cannot go below.
//
//   xvfb-run -a bench_startup build/bin/ostrada
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string g_program;
const char* const TITLE = "Ostrada 1.3";

bool shown(Display* display)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
    for (unsigned i = 0; i < count && !found; ++i)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        XTextProperty name;
        if (XGetWMName(display, children[i], &name) && name.value)
        {
            found = std::strstr(reinterpret_cast<char*>(name.value), TITLE) != nullptr;
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

// Seconds from fork to the shown window; negative when it never showed.
Display* g_display = nullptr;

double timeStart(const std::string& exe, const char* argument)
{
    Display* display = g_display;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        execl(exe.c_str(), exe.c_str(), argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    double seconds = -1;
    const auto deadline = start + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (shown(display))
        {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (seconds < 0)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            std::fprintf(stderr, "the program ended with status %d\n", status);
    }
    // A clean end lets the program give its X connections back at once.
    kill(pid, SIGTERM);
    for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, nullptr, WNOHANG) == 0)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return seconds;
}

void run(benchmark::State& state, const std::string& exe, const char* argument)
{
    for (auto _ : state)
    {
        const double seconds = timeStart(exe, argument);
        if (seconds < 0)
        {
            state.SkipWithError("the window never showed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["threads"] = 1;
}

void BM_StartupOstrada(benchmark::State& state) { run(state, g_program, nullptr); }
void BM_StartupBareWxFrame(benchmark::State& state)
{
    run(state, std::filesystem::read_symlink("/proc/self/exe").string(), "--bare-frame");
}

// The peer: the smallest program that shows a frame with the window library.
class CBareApp : public wxApp
{
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, TITLE, wxDefaultPosition, wxSize(640, 300));
        frame->Centre();
        frame->Show();
        return true;
    }
};
}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CBareApp);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare-frame") == 0)
    {
        int count = 1;
        return wxEntry(count, argv);
    }
    benchmark::Initialize(&argc, argv);
    if (argc < 2 || !std::filesystem::exists(argv[1]))
    {
        std::fprintf(stderr, "usage: %s PATH/bin/ostrada (under an X server, e.g. xvfb-run -a)\n",
                     argv[0]);
        return 1;
    }
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "No display: run it as xvfb-run -a %s %s\n", argv[0], argv[1]);
        return 1;
    }
    g_program = std::filesystem::absolute(argv[1]).string();
    g_display = XOpenDisplay(nullptr);
    if (!g_display)
    {
        std::fprintf(stderr, "cannot open the display %s\n", std::getenv("DISPLAY"));
        return 1;
    }
    fcntl(ConnectionNumber(g_display), F_SETFD, FD_CLOEXEC);
    // Private settings folders: the runs read no user's settings and write none.
    const std::string home = std::filesystem::temp_directory_path() /
                             ("ostrada_bench_startup_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("OSTRADA_USER_DATA_DIR", home.c_str(), 1);
    setenv("OSTRADA_CONFIG_DIR", home.c_str(), 1);
    benchmark::RegisterBenchmark("startup_to_shown_frame/ostrada", BM_StartupOstrada)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("startup_to_shown_frame/bare_wx_frame", BM_StartupBareWxFrame)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    XCloseDisplay(g_display);
    return 0;
}
