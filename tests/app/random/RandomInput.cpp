/*
 * Drives the main frame with seeded random input and checks that the program survives it. Real
 * pointer and key events go through the input simulator, and synthesized events stand in where the
 * simulator cannot reach (wheel, pop-up lists, colour choosers). run calls randomAction over and
 * over, which picks a view, key, tool, panel, menu, frame or resize action from one generator
 * seeded by the options. Prompts, modal dialogs and progress dialogs these actions open are
 * answered by answerPrompt, the dialog timer and the progress hook, which draw from the same
 * generator. Every action is logged to a file that crash handlers and a watchdog thread copy to
 * stderr if the process dies or stalls. After each batch, and at the end, checkBatch checks the
 * frame, its event loop, open windows and the views, and the first failure ends the run.
 */
#include "RandomInput.h"

#include "CanvasPixels.h"
#include "GuiTest.h"
#include "TaskDriver.h"

#include "app/AuiNotebookExt.h"
#include "app/MainFrame.h"
#include "base/Sanitizers.h"
#include "graph/canvas/OSGCanvas.h"
#include "gui/dialogs/HtmlDialog.h"
#include "gui/dialogs/ImplantsDialog.h"
#include "gui/dialogs/PreferencesDialog.h"
#include "gui/dialogs/ProgressDialog.h"
#include "gui/dialogs/SeriesSelectionDialog.h"
#include "gui/dialogs/VolumeLimiterDialog.h"

#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

#if OSTRADA_UNDER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace app::test
{
namespace
{
// Indexed by view number v, the same number getViewCanvas(v) takes; VIEW_COMMANDS holds at the
// same index the menu command that shows that view.
const char* const VIEW_NAMES[CMainFrame::VIEW_COUNT] = {"3D",       "axial",     "coronal",
                                                        "sagittal", "panoramic", "normal"};
// Sent by pageOnScreen when view v's page is not in the notebook, so the order must match
// VIEW_NAMES and the frame's view numbering.
const int VIEW_COMMANDS[CMainFrame::VIEW_COUNT] = {
    CMainFrame::ID_SHOW_3D_VIEW,        CMainFrame::ID_SHOW_AXIAL_VIEW,
    CMainFrame::ID_SHOW_CORONAL_VIEW,   CMainFrame::ID_SHOW_SAGITTAL_VIEW,
    CMainFrame::ID_SHOW_PANORAMIC_VIEW, CMainFrame::ID_SHOW_NORMAL_SLICE_VIEW};
// The commands panelAction toggles when the notebook holds no panel page, or on a 10% draw.
const int PANEL_COMMANDS[] = {
    CMainFrame::ID_SHOW_DENSITY_WINDOW_PANEL, CMainFrame::ID_SHOW_ORTHO_SLICES_PANEL,
    CMainFrame::ID_SHOW_DENTAL_CURVE_PANEL,   CMainFrame::ID_SHOW_VOLUME_RENDERING_PANEL,
    CMainFrame::ID_SHOW_SEGMENTATION_PANEL,   CMainFrame::ID_SHOW_HELP};

// What a crash prints: kept in plain buffers, since a signal handler may only write.
char crashLogPath[4096];
// Written by armCrashReport, and overwritten by the watchdog with a hang message before it dumps.
char crashHeader[512];
// Makes sure the log is dumped once even when both the sanitizer callback and a signal handler
// run, or when the watchdog and a signal race.
std::atomic<bool> crashDumped{false};

// Uses only open, read, write and close on preset buffers, so it can run inside a signal handler.
// It copies the log file, not m_log, because note writes every line to the file as soon as it is
// logged.
void dumpCrashLog()
{
    // exchange hands back the old value, so every caller after the first returns at once.
    if (crashDumped.exchange(true)) return;
    if (::write(2, crashHeader, std::strlen(crashHeader)) < 0) return;
    const int fd = ::open(crashLogPath, O_RDONLY);
    if (fd < 0) return;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        if (::write(2, buffer, size_t(n)) < 0) break;
    ::close(fd);
}

// Restoring the default action and raising the same signal again lets the process end as the fault
// would have ended it, with its usual exit status or core dump, after the log is printed.
extern "C" void randomInputFatalSignal(int sig)
{
    dumpCrashLog();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Prepares both buffers ahead of time, since the handlers cannot format text. snprintf truncates a
// log path longer than 4095 bytes.
void armCrashReport(const std::string& logFile, std::uint64_t seed)
{
    std::snprintf(crashLogPath, sizeof crashLogPath, "%s", logFile.c_str());
    std::snprintf(crashHeader, sizeof crashHeader,
                  "\nrandom input died: seed %llu; the actions up to the fault (rerun with "
                  "--seed %llu):\n",
                  static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    // Cleared so that a later run in the same process can dump again.
    crashDumped = false;
#if OSTRADA_UNDER_ASAN
    // The sanitizer reports the fault itself and then calls this before it ends the run.
    __sanitizer_set_death_callback(&dumpCrashLog);
    // Under the sanitizer only SIGABRT gets the handler; the other faults reach the sanitizer,
    // which reports them and then calls the death callback set above.
    std::signal(SIGABRT, &randomInputFatalSignal);
#else
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, &randomInputFatalSignal);
#endif
}

// Puts back the default handlers and clears the sanitizer callback; the destructor calls it so
// that nothing dumps this run's log after it ends.
void disarmCrashReport()
{
#if OSTRADA_UNDER_ASAN
    __sanitizer_set_death_callback(nullptr);
    std::signal(SIGABRT, SIG_DFL);
#else
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
#endif
}

// Log lines are UTF-8 std::string whatever the wxString holds.
std::string text(const wxString& s) { return s.utf8_string(); }

std::string pointText(const wxPoint& p)
{
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

//! A share of a progress bar in tenths of a percent, as "53.2 %".
std::string shareText(int permille)
{
    // Example: 532 gives "53" + "." + "2" + " %", which is "53.2 %". Callers pass 0..999, so the
    // value is never negative.
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + " %";
}

//! The part of a window that is on the display, in the window's client coordinates (or,
//! for whole, in coordinates from its outer corner): the pointer reaches no other.
wxRect shownPart(const wxWindow* window, bool whole = false)
{
    // Works in screen coordinates, clips to the display and shifts back. Example: client origin
    // (1800,100), client size 300x200, display 1920x1080 gives (1800,100,120,200) after the clip,
    // then (0,0,120,200). A window wholly off the display gives an empty wxRect, which callers
    // test.
    const wxPoint origin =
        whole ? window->GetScreenPosition() : window->ClientToScreen(wxPoint(0, 0));
    wxRect part(origin, whole ? window->GetSize() : window->GetClientSize());
    part.Intersect(wxRect(wxPoint(0, 0), wxGetDisplaySize()));
    if (part.IsEmpty()) return wxRect();
    part.Offset(-origin.x, -origin.y);
    return part;
}

// Builds the flags with a trailing plus, then drops it and adds a leading space, so ctrl|alt gives
// " ctrl+alt". No flags give "", which keeps log lines free of a stray space.
std::string modifierText(int modifiers)
{
    std::string s;
    if (modifiers & wxMOD_CONTROL) s += "ctrl+";
    if (modifiers & wxMOD_SHIFT) s += "shift+";
    if (modifiers & wxMOD_ALT) s += "alt+";
    return s.empty() ? std::string() : " " + s.substr(0, s.size() - 1);
}

// Any button other than left or right is logged as middle; only the three wx buttons are ever
// passed.
const char* buttonName(int button)
{
    switch (button)
    {
        case wxMOUSE_BTN_LEFT:
            return "left";
        case wxMOUSE_BTN_RIGHT:
            return "right";
        default:
            return "middle";
    }
}

//! The name a log line gives a window: its class, id and label.
std::string windowName(const wxWindow* w)
{
    // Demangles the dynamic type and falls back to the mangled name when demangling fails; free is
    // fine on the null result. The label is cut to 30 characters, with newlines turned into spaces
    // so the log line stays one line.
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(*w).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(*w).name();
    std::free(demangled);
    name += "#" + std::to_string(w->GetId());
    wxString label = w->GetLabel();
    label.Replace("\n", " ");
    if (!label.empty()) name += " '" + text(label.Left(30)) + "'";
    return name;
}

// Static windows are never chosen as controls, but collectControls still descends into them.
bool isStatic(const wxWindow* w)
{
    return dynamic_cast<const wxStaticText*>(w) || dynamic_cast<const wxStaticBox*>(w) ||
           dynamic_cast<const wxStaticBitmap*>(w) || dynamic_cast<const wxStaticLine*>(w);
}

//! The controls of a panel a person can work: whole controls (a picker or a spin control
//! with its parts), and windows with no children of their own.
void collectControls(wxWindow* parent, std::vector<wxWindow*>& out)
{
    // Hidden and top-level children are skipped. A wxControl, or a window with no shown child, is
    // a leaf and is kept if it is at least 4x4 pixels; any other window is a container and is
    // searched. A composite control such as a picker is a wxControl, so it is kept whole and its
    // parts are not entered.
    for (wxWindow* child : parent->GetChildren())
    {
        if (!child->IsShownOnScreen() || child->IsTopLevel()) continue;
        if (isStatic(child))
        {
            // A static box holds the controls drawn inside it.
            collectControls(child, out);
            continue;
        }
        // Counts only children on screen, so a panel whose children are all hidden is clicked as
        // one window.
        bool hasShownChild = false;
        for (wxWindow* grandChild : child->GetChildren())
            hasShownChild = hasShownChild || grandChild->IsShownOnScreen();
        if (dynamic_cast<wxControl*>(child) || !hasShownChild)
        {
            const wxSize size = child->GetSize();
            if (size.x >= 4 && size.y >= 4) out.push_back(child);
        }
        else
        {
            collectControls(child, out);
        }
    }
}

// The window ids CTaskDriver::press is given to accept or cancel a dialog.
struct SDialogButtons
{
    int accept;
    int cancel;
};

// The program's own dialogs map to their own ids. Any other dialog uses its escape and affirmative
// ids; when these are wxID_ANY or wxID_NONE they fall back to wxID_CANCEL and wxID_OK.
SDialogButtons buttonsOf(wxDialog* dialog)
{
    if (dynamic_cast<CImplantsDialog*>(dialog))
        return {CImplantsDialog::ID_OK, CImplantsDialog::ID_CANCEL};
    if (dynamic_cast<CPreferencesDialog*>(dialog))
        return {CPreferencesDialog::ID_APPLY, CPreferencesDialog::ID_CANCEL};
    if (dynamic_cast<CHtmlDialog*>(dialog)) return {CHtmlDialog::ID_OK, CHtmlDialog::ID_CANCEL};
    if (dynamic_cast<CSeriesSelectionDialog*>(dialog))
        return {CSeriesSelectionDialog::ID_LOAD, CSeriesSelectionDialog::ID_CANCEL};
    if (dynamic_cast<CVolumeLimiterDialog*>(dialog))
        return {CVolumeLimiterDialog::ID_APPLY, CVolumeLimiterDialog::ID_CANCEL};
    int cancel = dialog->GetEscapeId();
    if (cancel == wxID_ANY || cancel == wxID_NONE) cancel = wxID_CANCEL;
    int accept = dialog->GetAffirmativeId();
    if (accept == wxID_ANY || accept == wxID_NONE) accept = wxID_OK;
    return {accept, cancel};
}

//! Mapped windows straight under the X root that are no menu or tooltip: every box the
//! program opens, also one its toolkit knows nothing of. Each described in `names`.
int mappedTopLevelWindows(std::string* names = nullptr)
{
    // Opens its own X connection on each call and closes it at the end. With no display it returns
    // -1, which checkBatch's comparison never counts as extra windows.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return -1;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int mapped = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
            // Only viewable windows count, and override-redirect windows are left out: in X, these
            // bypass the window manager, as pop-up menus and tooltips do.
            if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
            ++mapped;
            if (!names) continue;
            char* name = nullptr;
            XFetchName(display, children[i], &name);
            XClassHint hint{};
            XGetClassHint(display, children[i], &hint);
            *names += " [x" + std::to_string(children[i]) + " '" + (name ? name : "") + "' " +
                      (hint.res_class ? hint.res_class : "") + " " +
                      std::to_string(attributes.width) + "x" + std::to_string(attributes.height) +
                      "+" + std::to_string(attributes.x) + "+" + std::to_string(attributes.y) + "]";
            // Each string returned by Xlib is freed with XFree; XClassHint starts zeroed, so
            // members that were not filled stay null and are skipped.
            if (name) XFree(name);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return mapped;
}

// Lists every top-level window the toolkit knows, shown or hidden, for the unknown-window failure
// message.
std::string topLevelList()
{
    std::string list;
    for (wxWindow* w : wxTopLevelWindows)
        list += " [" + windowName(w) + (w->IsShown() ? " shown" : " hidden") + "]";
    return list;
}
}  // namespace

// Order matters: the folder must exist before the log opens inside it. The crash report is armed
// before anything else can fault, and the hooks and watchdog come last, once every member they use
// is set.
CRandomInput::CRandomInput(CMainFrame* frame, const SRandomInputOptions& options)
    : m_frame(frame), m_options(options), m_random(options.seed)
{
    fs::create_directories(m_options.folder);
    // Truncated at each run, so a crash dump holds only this run's actions. A failed open leaves
    // m_logFd negative, and note then writes to m_log only.
    m_logFd = ::open(m_options.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    armCrashReport(m_options.logFile, m_options.seed);
    // Files a chooser may be answered with that are no file of the program's.
    {
        // 4096 bytes from the seeded generator: the same seed writes the same file, and these
        // draws come before the first action on every run.
        std::ofstream garbage(m_options.folder + "/garbage.vlm", std::ios::binary);
        for (int i = 0; i < 4096; ++i) garbage.put(char(m_random() & 0xff));
    }
    // An empty file and a minimal text STL join garbage.vlm as answers the file chooser may give.
    std::ofstream(m_options.folder + "/empty.edp", std::ios::binary).flush();
    std::ofstream(m_options.folder + "/text.stl") << "solid nothing\nendsolid nothing\n";
    // answerPrompt becomes the prompt handler and onProgressReport the progress hook; the
    // destructor clears both.
    gui::setPromptHandler([this](const gui::SPrompt& p) { return answerPrompt(p); });
    CProgress::setReportHook([this](CProgress& dialog, int done, int total)
                             { onProgressReport(dialog, done, total); });
    // The timer is bound here but started in run, every 40 ms, and stopped when the run ends.
    m_dialogTimer.Bind(wxEVT_TIMER, &CRandomInput::onDialogTimer, this);
    // The heartbeat holds a clock tick count so the watchdog thread can load it; run, answerPrompt
    // and onDialogTimer refresh it.
    m_heartbeat = tClock::now().time_since_epoch().count();
    // Wakes every 500 ms and compares now with the last heartbeat. With hangSeconds at 60, a stall
    // is caught 60 to 60.5 s after the last refresh. _Exit ends the process with status 3 and runs
    // no destructors or exit handlers, since the GUI thread may be stuck.
    m_watchdog = std::thread(
        [this]
        {
            while (!m_stop)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const auto last = tClock::time_point(tClock::duration(m_heartbeat.load()));
                if (tClock::now() - last > std::chrono::seconds(m_options.hangSeconds))
                {
                    std::snprintf(crashHeader, sizeof crashHeader,
                                  "\nrandom input hangs: no action finished for %d s; seed "
                                  "%llu; the actions so far:\n",
                                  m_options.hangSeconds,
                                  static_cast<unsigned long long>(m_options.seed));
                    dumpCrashLog();
                    std::_Exit(3);
                }
            }
        });
}

CRandomInput::~CRandomInput()
{
    // The thread reads m_heartbeat and m_options, so it is stopped and joined before anything else
    // is torn down; the join can wait up to one 500 ms sleep.
    m_stop = true;
    if (m_watchdog.joinable()) m_watchdog.join();
    m_dialogTimer.Stop();
    // Lifts any mouse button or modifier key still down, so the display is not left with input
    // held.
    release();
    CProgress::setReportHook({});
    *m_alive = false;
    gui::setPromptHandler({});
    disarmCrashReport();
    if (m_logFd >= 0) ::close(m_logFd);
}

// Both bounds are inclusive, and callers keep low <= high.
int CRandomInput::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

// Draws from [0,1), so chance(0) is always false and chance(1) always true.
bool CRandomInput::chance(double p)
{
    return std::uniform_real_distribution<double>()(m_random) < p;
}

// The point is drawn inside the size, then shifted by the rect's corner.
wxPoint CRandomInput::randomPointIn(const wxRect& rect, int margin)
{
    return rect.GetPosition() + randomPointIn(rect.GetSize(), margin);
}

wxPoint CRandomInput::randomPointIn(const wxSize& size, int margin)
{
    // Keeps the point margin pixels from both ends when it can. Example: length 5, margin 3 gives
    // low = clamp(3,0,4) = 3 and high = max(3,1) = 3, so always 3. Length 0 gives 0, so an empty
    // rect still yields its corner.
    const auto along = [this, margin](int length)
    {
        const int low = std::clamp(margin, 0, std::max(0, length - 1));
        return uniform(low, std::max(low, length - 1 - margin));
    };
    // x is drawn in its own statement because the order in which function arguments are evaluated
    // is unspecified; this fixes the order of draws, so one seed gives the same points.
    const int x = along(size.x);
    return wxPoint(x, along(size.y));
}

// Every line goes to m_log and straight to the log file, so a crash or hang dump shows everything
// up to the fault. It is echoed to stdout only when asked.
void CRandomInput::note(const std::string& line)
{
    m_log += line + "\n";
    if (m_logFd >= 0)
    {
        const std::string out = line + "\n";
        if (::write(m_logFd, out.data(), out.size()) < 0)
        {
        }
    }
    if (m_options.echo)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

// Counts actions per kind in m_kinds and tags the line with the running action number that run
// keeps.
void CRandomInput::action(const std::string& kind, const std::string& line)
{
    ++m_kinds[kind];
    note("#" + std::to_string(m_action) + " " + kind + " " + line);
}

// Dispatches pending native events until the deadline, then runs wx's pending events. When nothing
// was pending, it runs idle handling and sleeps 2 ms so the loop does not spin. The do-while makes
// at least one pass even for ms 0; with no active loop it only processes pending events and
// sleeps.
void CRandomInput::pump(int ms)
{
    const auto end = tClock::now() + std::chrono::milliseconds(ms);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    do
    {
        bool any = false;
        while (loop && loop->Pending() && tClock::now() < end)
        {
            loop->Dispatch();
            any = true;
        }
        if (wxTheApp) wxTheApp->ProcessPendingEvents();
        if (!any)
        {
            if (loop) loop->ProcessIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } while (tClock::now() < end);
}

// Called after every action and before every check, so a button or key left down by an exception
// does not leak into the next action.
void CRandomInput::release()
{
    if (m_pressedButton >= 0)
    {
        m_sim.MouseUp(m_pressedButton);
        m_pressedButton = -1;
    }
    releaseModifiers(m_heldModifiers);
}

// ---------------------------------------------------------------------------
// Real input

void CRandomInput::moveTo(const wxPoint& screen)
{
    // Each move is followed by 3 to 15 ms of event processing, so the program sees motion events
    // between the steps of a drag.
    m_sim.MouseMove(screen);
    pump(uniform(3, 15));
}

// Each modifier is drawn on its own, so 0.8 × 0.8 × 0.9 = 57.6% of the draws give no modifier at
// all.
int CRandomInput::randomModifiers()
{
    int modifiers = 0;
    if (chance(0.2)) modifiers |= wxMOD_CONTROL;
    if (chance(0.2)) modifiers |= wxMOD_SHIFT;
    if (chance(0.1)) modifiers |= wxMOD_ALT;
    return modifiers;
}

// Presses only keys not already held, in the order Ctrl, Shift, Alt, and records them in
// m_heldModifiers for release. The 20 ms pump lets the key events arrive before the pointer moves.
void CRandomInput::pressModifiers(int modifiers)
{
    const std::pair<int, int> keys[] = {
        {wxMOD_CONTROL, WXK_CONTROL}, {wxMOD_SHIFT, WXK_SHIFT}, {wxMOD_ALT, WXK_ALT}};
    for (const auto& [flag, key] : keys)
        if ((modifiers & flag) && !(m_heldModifiers & flag))
        {
            m_sim.KeyDown(key);
            m_heldModifiers |= flag;
        }
    if (modifiers) pump(20);
}

// Lifts the keys in the reverse order, and only those this object holds, so a key is never
// released twice.
void CRandomInput::releaseModifiers(int modifiers)
{
    const std::pair<int, int> keys[] = {
        {wxMOD_ALT, WXK_ALT}, {wxMOD_SHIFT, WXK_SHIFT}, {wxMOD_CONTROL, WXK_CONTROL}};
    for (const auto& [flag, key] : keys)
        if ((modifiers & flag) && (m_heldModifiers & flag))
        {
            m_sim.KeyUp(key);
            m_heldModifiers &= ~flag;
        }
}

// m_pressedButton is set only between the down and up events, so release() can lift a button left
// down if an exception breaks out mid-click. For twice, the simulator's own double click is used.
void CRandomInput::click(const wxPoint& screen, int button, int modifiers, bool twice)
{
    pressModifiers(modifiers);
    moveTo(screen);
    if (twice)
    {
        m_sim.MouseDblClick(button);
    }
    else
    {
        m_sim.MouseDown(button);
        m_pressedButton = button;
        pump(uniform(5, 40));
        m_sim.MouseUp(button);
        m_pressedButton = -1;
    }
    pump(uniform(5, 30));
    releaseModifiers(modifiers);
    pump(uniform(5, 50));
}

// Moves along a straight line in steps segments, adding ±4 pixels of jitter to every point but the
// last, so the drag ends exactly on to. Example: (0,0) to (100,50) in 4 steps visits (25,12),
// (50,25), (75,37) and (100,50), with integer division.
void CRandomInput::drag(const wxPoint& from, const wxPoint& to, int button, int modifiers,
                        int steps)
{
    pressModifiers(modifiers);
    moveTo(from);
    m_sim.MouseDown(button);
    m_pressedButton = button;
    pump(uniform(5, 30));
    for (int i = 1; i <= steps; ++i)
    {
        const wxPoint p = from + wxPoint((to.x - from.x) * i / steps, (to.y - from.y) * i / steps);
        moveTo(p + (i < steps ? wxPoint(uniform(-4, 4), uniform(-4, 4)) : wxPoint()));
    }
    m_sim.MouseUp(button);
    m_pressedButton = -1;
    pump(uniform(5, 30));
    releaseModifiers(modifiers);
    pump(uniform(5, 50));
}

void CRandomInput::wheel(wxWindow* window, const wxPoint& point, int steps, int modifiers)
{
    // The input simulator has no wheel: the event goes in as the toolkit delivers a
    // notch, with the real pointer and modifier keys where the event says they are.
    pressModifiers(modifiers);
    // The real pointer moves there first, so the window's idea of where the pointer is matches the
    // event. The horizontal axis is drawn once, so all notches of one call go the same way.
    moveTo(window->ClientToScreen(point));
    const bool horizontal = chance(0.1);
    for (int i = 0; i < std::abs(steps); ++i)
    {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.SetEventObject(window);
        event.SetId(window->GetId());
        event.SetPosition(point);
        // One event per notch: ±120 over a delta of 120 is one step. The sign of steps gives the
        // direction, and its absolute value the number of events.
        event.m_wheelRotation = steps > 0 ? 120 : -120;
        event.m_wheelDelta = 120;
        event.m_linesPerAction = 3;
        event.m_wheelAxis = horizontal ? wxMOUSE_WHEEL_HORIZONTAL : wxMOUSE_WHEEL_VERTICAL;
        event.SetControlDown(modifiers & wxMOD_CONTROL);
        event.SetShiftDown(modifiers & wxMOD_SHIFT);
        event.SetAltDown(modifiers & wxMOD_ALT);
        // Handled at once by the window's own handler chain, not queued.
        window->GetEventHandler()->ProcessEvent(event);
        pump(uniform(5, 40));
    }
    releaseModifiers(modifiers);
    pump(uniform(20, 100));
}

// ---------------------------------------------------------------------------
// Actions

std::vector<OSGwxCanvas*> CRandomInput::viewsOnScreen() const
{
    // A view counts only when shown and when at least 16x16 pixels of it are on the display.
    std::vector<OSGwxCanvas*> views;
    for (int v = 0; v < CMainFrame::VIEW_COUNT; ++v)
    {
        OSGwxCanvas* canvas = m_frame->getViewCanvas(v);
        if (!canvas || !canvas->IsShownOnScreen()) continue;
        const wxRect part = shownPart(canvas);
        if (part.width >= 16 && part.height >= 16) views.push_back(canvas);
    }
    return views;
}

namespace
{
// A canvas that is not one of the views gives 0, so it is logged under that index's name.
int viewIndex(CMainFrame* frame, const OSGwxCanvas* canvas)
{
    for (int v = 0; v < CMainFrame::VIEW_COUNT; ++v)
        if (frame->getViewCanvas(v) == canvas) return v;
    return 0;
}
}  // namespace

// Looks through the notebook's tab strips for the page's tab and clips it to the part of the strip
// on screen. Example: a 100x24 tab gets x in 3..50 and y in 3..20, which stays in the left half.
bool CRandomInput::clickTab(wxWindow* page)
{
    for (wxWindow* child : m_frame->getNotebook()->GetChildren())
    {
        auto* tabs = dynamic_cast<wxAuiTabCtrl*>(child);
        if (!tabs || !tabs->IsShownOnScreen()) continue;
        const wxAuiNotebookPageArray& pages = tabs->GetPages();
        for (size_t i = 0; i < pages.GetCount(); ++i)
        {
            const wxAuiNotebookPage& tab = pages.Item(i);
            if (tab.window != page) continue;
            const wxRect rect = wxRect(tab.rect).Intersect(shownPart(tabs));
            if (rect.width < 8 || rect.height < 8) continue;
            // Clear of the close button at the tab's right end.
            const wxPoint at(rect.x + uniform(3, std::max(4, rect.width / 2)),
                             rect.y + uniform(3, std::max(4, rect.height - 4)));
            action("tab-click", "'" + text(tab.caption) + "' at " + pointText(at));
            click(tabs->ClientToScreen(at), wxMOUSE_BTN_LEFT, 0);
            return true;
        }
    }
    return false;
}

// A page already on screen is returned as it is. A page not in the notebook is added by ticking
// its menu item and sending its command. A page whose tab is not visible is selected directly.
// Null means the page is still not on screen, and callers then skip the action.
wxWindow* CRandomInput::pageOnScreen(wxWindow* page, int command, const std::string& name)
{
    if (page->IsShownOnScreen()) return page;
    CAuiNotebookExt* notebook = m_frame->getNotebook();
    if (notebook->GetPageIndex(page) == wxNOT_FOUND)
    {
        wxMenuItem* item = m_frame->GetMenuBar()->FindItem(command);
        item->Check(true);
        action("menu", "show " + name + " (" + std::to_string(command) + ") on");
        // The 1 passes the checked state the ticked item now has.
        item->GetMenu()->SendEvent(command, 1);
        pump(100);
    }
    else if (!clickTab(page))
    {
        // A tab scrolled out of its strip: chosen as its arrow buttons would.
        action("tab-select", name + " (event)");
        notebook->SetSelection(notebook->GetPageIndex(page));
        pump(100);
    }
    return page->IsShownOnScreen() ? page : nullptr;
}

// Draw weights: kind 0-29 clicks (30%), 30-39 double clicks (10%), 40-79 drags (40%) and 80-99
// wheel notches (20%). Buttons are left 60%, right 25% and middle 15%.
void CRandomInput::viewAction()
{
    std::vector<OSGwxCanvas*> views = viewsOnScreen();
    // With no view on screen, or on a 15% draw, a random view is brought forward first; if that
    // fails, the action is dropped.
    if (views.empty() || chance(0.15))
    {
        // Any of the six, brought to the front as a person does.
        const int v = uniform(0, CMainFrame::VIEW_COUNT - 1);
        if (!pageOnScreen(m_frame->getViewCanvas(v), VIEW_COMMANDS[v],
                          std::string("view ") + VIEW_NAMES[v]))
            return;
        views = viewsOnScreen();
        if (views.empty()) return;
    }
    OSGwxCanvas* canvas = views[uniform(0, int(views.size()) - 1)];
    const std::string view = VIEW_NAMES[viewIndex(m_frame, canvas)];
    const wxRect area = shownPart(canvas);
    const int kind = uniform(0, 99);
    const int r = uniform(0, 99);
    const int button = r < 60 ? wxMOUSE_BTN_LEFT : r < 85 ? wxMOUSE_BTN_RIGHT : wxMOUSE_BTN_MIDDLE;
    const int modifiers = randomModifiers();
    const wxPoint from = randomPointIn(area);
    if (kind < 30)
    {
        action("view-click",
               view + " " + buttonName(button) + modifierText(modifiers) + " " + pointText(from));
        click(canvas->ClientToScreen(from), button, modifiers);
    }
    else if (kind < 40)
    {
        // Double clicks are mostly left: 80% left, otherwise the button drawn above.
        const int b = chance(0.8) ? wxMOUSE_BTN_LEFT : button;
        action("view-double-click",
               view + " " + buttonName(b) + modifierText(modifiers) + " " + pointText(from));
        click(canvas->ClientToScreen(from), b, modifiers, true);
    }
    else if (kind < 80)
    {
        wxPoint to = randomPointIn(area);
        // Now and then the drag leaves the view.
        if (chance(0.12)) to += wxPoint(uniform(-300, 300), uniform(-300, 300));
        const int steps = uniform(2, 12);
        action("view-drag", view + " " + buttonName(button) + modifierText(modifiers) + " " +
                                pointText(from) + "->" + pointText(to) + " in " +
                                std::to_string(steps) + " steps");
        wxPoint screenTo = canvas->ClientToScreen(to);
        screenTo.x = std::clamp(screenTo.x, 0, wxGetDisplaySize().x - 1);
        screenTo.y = std::clamp(screenTo.y, 0, wxGetDisplaySize().y - 1);
        drag(canvas->ClientToScreen(from), screenTo, button, modifiers, steps);
    }
    else
    {
        // One to six notches, each direction with even odds.
        int steps = uniform(1, 6);
        if (chance(0.5)) steps = -steps;
        action("view-wheel", view + modifierText(modifiers) + " " + pointText(from) + " " +
                                 std::to_string(steps) + " notches (event)");
        wheel(canvas, from, steps, modifiers);
    }
}

// Sends one key press to a random view on screen, after giving it focus; with no view on screen it
// does a view action instead.
void CRandomInput::keyAction()
{
    const std::vector<OSGwxCanvas*> views = viewsOnScreen();
    if (views.empty()) return viewAction();
    OSGwxCanvas* canvas = views[uniform(0, int(views.size()) - 1)];
    const std::string view = VIEW_NAMES[viewIndex(m_frame, canvas)];
    // No Alt (menu mnemonics), no F10 (the menu bar) and no Ctrl+X (the exit command): a
    // person who presses them leaves the window, which this run never asks for.
    static const int plainKeys[] = {WXK_UP,       WXK_DOWN, WXK_LEFT,  WXK_RIGHT,  WXK_PAGEUP,
                                    WXK_PAGEDOWN, WXK_HOME, WXK_END,   WXK_ESCAPE, WXK_RETURN,
                                    WXK_DELETE,   WXK_BACK, WXK_SPACE, WXK_TAB,    '+',
                                    '-',          '0',      '5',       'a',        'r',
                                    'h',          'z',      's',       'd',        'w'};
    // Keys that are sent with Ctrl held.
    static const int controlKeys[] = {'o', 'v', 's',    'u',      'r',      'h',      'z',
                                      'a', 'c', WXK_UP, WXK_DOWN, WXK_LEFT, WXK_RIGHT};
    int modifiers = 0;
    int key = 0;
    const int r = uniform(0, 99);
    // 75% plain keys, a fifth of them with Shift; 25% Ctrl keys, 15% of them with Shift as well.
    if (r < 75)
    {
        key = plainKeys[uniform(0, int(std::size(plainKeys)) - 1)];
        if (chance(0.2)) modifiers = wxMOD_SHIFT;
    }
    else
    {
        key = controlKeys[uniform(0, int(std::size(controlKeys)) - 1)];
        modifiers = wxMOD_CONTROL;
        if (chance(0.15)) modifiers |= wxMOD_SHIFT;
    }
    std::string keyName;
    switch (key)
    {
        case WXK_UP:
            keyName = "Up";
            break;
        case WXK_DOWN:
            keyName = "Down";
            break;
        case WXK_LEFT:
            keyName = "Left";
            break;
        case WXK_RIGHT:
            keyName = "Right";
            break;
        case WXK_PAGEUP:
            keyName = "PageUp";
            break;
        case WXK_PAGEDOWN:
            keyName = "PageDown";
            break;
        case WXK_HOME:
            keyName = "Home";
            break;
        case WXK_END:
            keyName = "End";
            break;
        case WXK_ESCAPE:
            keyName = "Escape";
            break;
        case WXK_RETURN:
            keyName = "Return";
            break;
        case WXK_DELETE:
            keyName = "Delete";
            break;
        case WXK_BACK:
            keyName = "Backspace";
            break;
        case WXK_SPACE:
            keyName = "Space";
            break;
        case WXK_TAB:
            keyName = "Tab";
            break;
        // The rest of both lists are printable characters, logged as themselves.
        default:
            keyName = std::string(1, char(key));
    }
    action("view-key", view + modifierText(modifiers) + " " + keyName);
    // The 30 ms pump lets the focus change settle before the key, so the key reaches the canvas
    // and not the window that had focus before.
    canvas->SetFocus();
    pump(30);
    m_sim.Char(key, modifiers);
    pump(uniform(20, 100));
}

// Gathers every tool on shown AUI toolbars whose rect is at least partly on screen, except
// separators and the exit tool, and clicks one. With none, it does a menu action instead.
void CRandomInput::toolAction()
{
    struct STool
    {
        wxAuiToolBar* bar;
        int id;
        wxString label;
    };
    std::vector<STool> tools;
    wxAuiPaneInfoArray& panes = m_frame->getPaneManager().GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i)
    {
        auto* bar = dynamic_cast<wxAuiToolBar*>(panes[i].window);
        if (!bar || !panes[i].IsShown() || !bar->IsShownOnScreen()) continue;
        for (size_t t = 0; t < bar->GetToolCount(); ++t)
        {
            wxAuiToolBarItem* item = bar->FindToolByIndex(int(t));
            if (!item || item->GetKind() == wxITEM_SEPARATOR ||
                item->GetId() == CMainFrame::ID_EXIT)
                continue;
            if (bar->GetToolRect(item->GetId()).Intersect(shownPart(bar)).IsEmpty()) continue;
            tools.push_back({bar, item->GetId(), item->GetLabel()});
        }
    }
    if (tools.empty()) return menuAction();
    const STool& tool = tools[uniform(0, int(tools.size()) - 1)];
    const wxRect rect = tool.bar->GetToolRect(tool.id).Intersect(shownPart(tool.bar));
    // A 4-pixel margin keeps the click inside the tool and off its neighbours, where the rect
    // allows.
    const wxPoint at = randomPointIn(rect, 4);
    action("tool",
           "'" + text(tool.label) + "' (" + std::to_string(tool.id) + ") at " + pointText(at));
    click(tool.bar->ClientToScreen(at), wxMOUSE_BTN_LEFT, 0);
}

// Every notebook page that is not a view canvas counts as a panel.
void CRandomInput::panelAction()
{
    CAuiNotebookExt* notebook = m_frame->getNotebook();
    // The side panels in the notebook, the plug-ins' among them.
    std::vector<wxWindow*> panels;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i)
    {
        wxWindow* page = notebook->GetPage(i);
        if (!dynamic_cast<OSGwxCanvas*>(page)) panels.push_back(page);
    }
    if (panels.empty() || chance(0.1))
    {
        // One of the program's panels shown or hidden by its command.
        const int command = PANEL_COMMANDS[uniform(0, int(std::size(PANEL_COMMANDS)) - 1)];
        wxMenuItem* item = m_frame->GetMenuBar()->FindItem(command);
        // The tick is turned over before the command is sent, as a real menu click does, and the
        // new state is passed with the command.
        item->Check(!item->IsChecked());
        action("menu", "panel " + text(item->GetItemLabelText()) + " (" + std::to_string(command) +
                           ")" + (item->IsChecked() ? " on" : " off"));
        item->GetMenu()->SendEvent(command, item->IsChecked());
        pump(100);
        return;
    }
    wxWindow* panel = panels[uniform(0, int(panels.size()) - 1)];
    if (!panel->IsShownOnScreen())
    {
        // Brought forward by its tab; the command 0 is never sent here, since the panel is a
        // notebook page.
        if (!pageOnScreen(panel, 0, "panel")) return;
    }
    std::vector<wxWindow*> controls;
    collectControls(panel, controls);
    const int page = notebook->GetPageIndex(panel);
    const std::string where = "'" + text(notebook->GetPageText(page)) + "'";
    // With no control to work, the panel itself gets a left click, if any part of it is on the
    // display.
    if (controls.empty())
    {
        action("panel-click", where + " (no control on screen)");
        const wxRect area = shownPart(panel);
        if (!area.IsEmpty()) click(panel->ClientToScreen(randomPointIn(area)), wxMOUSE_BTN_LEFT, 0);
        return;
    }
    controlAction(controls[uniform(0, int(controls.size()) - 1)], where);
}

// Points are taken from the window's outer corner (shownPart with whole), and screen adds
// GetScreenPosition to match. Pickers and choices get synthesized events; text and spin controls
// are typed into; the rest are clicked, double clicked or dragged.
void CRandomInput::controlAction(wxWindow* control, const std::string& where)
{
    const std::string name = where + " " + windowName(control);
    const wxRect area = shownPart(control, true);
    if (area.width < 4 || area.height < 4)
    {
        action("panel-skip", name + " (off the display)");
        return;
    }
    const auto screen = [control](const wxPoint& p) { return control->GetScreenPosition() + p; };
    if (auto* picker = dynamic_cast<wxColourPickerCtrl*>(control))
    {
        // The picker's button opens the toolkit's own colour chooser, which no seam
        // answers: the colour goes in as the chooser hands it over.
        const wxColour colour(uniform(0, 255), uniform(0, 255), uniform(0, 255));
        action("panel-colour",
               name + " " + text(colour.GetAsString(wxC2S_HTML_SYNTAX)) + " (event)");
        // The value is set first, so handlers that read the picker see the colour the event
        // carries.
        picker->SetColour(colour);
        wxColourPickerEvent event(picker, picker->GetId(), colour);
        picker->GetEventHandler()->ProcessEvent(event);
        pump(uniform(20, 100));
        return;
    }
    // A combo box that is also a wxChoice gets wxEVT_COMBOBOX and not wxEVT_CHOICE, the event its
    // handlers bind. An empty list is skipped without drawing.
    if (auto* choice = dynamic_cast<wxChoice*>(control))
    {
        // A real click opens the toolkit's pop-up list with its own grab: the choice goes
        // in as the list hands it over.
        if (choice->GetCount() == 0) return;
        const int selection = uniform(0, int(choice->GetCount()) - 1);
        action("panel-choice", name + " -> " + std::to_string(selection) + " '" +
                                   text(choice->GetString(selection)) + "' (event)");
        choice->SetSelection(selection);
        wxCommandEvent event(dynamic_cast<wxComboBox*>(control) ? wxEVT_COMBOBOX : wxEVT_CHOICE,
                             choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(selection);
        event.SetString(choice->GetString(selection));
        choice->GetEventHandler()->ProcessEvent(event);
        pump(uniform(20, 100));
        return;
    }
    // Text controls are always typed into; spin controls are typed into on 30% of the draws and
    // otherwise clicked or dragged like other controls.
    const bool typed =
        dynamic_cast<wxTextCtrl*>(control) ||
        ((dynamic_cast<wxSpinCtrl*>(control) || dynamic_cast<wxSpinCtrlDouble*>(control)) &&
         chance(0.3));
    if (typed)
    {
        // Values at and past the edges: zero, negatives, large numbers, a fraction, a non-number,
        // an empty entry, an exponent and padding.
        static const char* const texts[] = {"0",      "1",   "-1",  "12", "255", "999999",
                                            "-40000", "3.5", "abc", "",   "1e9", " 7 "};
        const char* typedText = texts[uniform(0, int(std::size(texts)) - 1)];
        const wxPoint at = randomPointIn(area, 3);
        action("panel-type", name + " at " + pointText(at) + " '" + typedText + "' Return");
        click(screen(at), wxMOUSE_BTN_LEFT, 0);
        // Ctrl+A selects the old contents and Delete clears them, so the new text replaces the old
        // value and is not appended to it.
        m_sim.Char('a', wxMOD_CONTROL);
        pump(20);
        m_sim.Char(WXK_DELETE);
        pump(20);
        // The empty entry types nothing, so Return confirms an empty field.
        if (*typedText) m_sim.Text(typedText);
        pump(20);
        m_sim.Char(WXK_RETURN);
        pump(uniform(40, 150));
        return;
    }
    const int r = uniform(0, 99);
    const wxPoint from = randomPointIn(area, 3);
    // Sliders: click 40%, double click 40%, drag 20%. Others: click 70%, double click 10%, drag
    // 20%.
    if (dynamic_cast<wxSlider*>(control) ? r < 40 : r < 70)
    {
        action("panel-click", name + " at " + pointText(from));
        click(screen(from), wxMOUSE_BTN_LEFT, 0);
    }
    else if (r < 80)
    {
        action("panel-double-click", name + " at " + pointText(from));
        click(screen(from), wxMOUSE_BTN_LEFT, 0, true);
    }
    else
    {
        wxPoint to = randomPointIn(area, 3);
        // A slider drag keeps to one row, so it moves along the track.
        if (dynamic_cast<wxSlider*>(control)) to.y = from.y;
        action("panel-drag", name + " " + pointText(from) + "->" + pointText(to));
        drag(screen(from), screen(to), wxMOUSE_BTN_LEFT, 0, uniform(2, 8));
    }
}

// UpdateMenus comes first so that IsEnabled reflects the frame's current state. Only enabled leaf
// items other than exit are chosen; their path reads "Menu/Item/Subitem" in the log.
void CRandomInput::menuAction()
{
    struct SItem
    {
        wxMenuItem* item;
        std::string path;
    };
    std::vector<SItem> items;
    wxMenuBar* bar = m_frame->GetMenuBar();
    bar->UpdateMenus();
    std::function<void(wxMenu*, const std::string&)> collect =
        [&](wxMenu* menu, const std::string& path)
    {
        for (wxMenuItem* item : menu->GetMenuItems())
        {
            if (item->IsSeparator()) continue;
            const std::string name = path + "/" + text(item->GetItemLabelText());
            if (item->IsSubMenu())
                collect(item->GetSubMenu(), name);
            else if (item->GetId() != CMainFrame::ID_EXIT && item->IsEnabled())
                items.push_back({item, name});
        }
    };
    for (size_t m = 0; m < bar->GetMenuCount(); ++m)
        collect(bar->GetMenu(m), text(bar->GetMenuLabelText(m)));
    if (items.empty()) return;
    const SItem& chosen = items[uniform(0, int(items.size()) - 1)];
    wxMenuItem* item = chosen.item;
    const int id = item->GetId();
    int checked = -1;
    // For an item that cannot be checked, checked stays -1; SendEvent is then given -1 and the log
    // line has no on or off.
    if (item->IsCheckable())
    {
        // A click on a check item turns its tick over before the command arrives.
        item->Check(!item->IsChecked());
        checked = item->IsChecked() ? 1 : 0;
    }
    action("menu", chosen.path + " (" + std::to_string(id) + ")" +
                       (checked < 0 ? ""
                        : checked   ? " on"
                                    : " off"));
    item->GetMenu()->SendEvent(id, checked);
    pump(uniform(40, 150));
}

// Uses the client area, so the menu bar and window borders are never hit.
void CRandomInput::frameAction()
{
    // Anywhere in the frame below its menu bar: tabs, sashes, toolbar grippers, the
    // status bar.
    const wxRect area = shownPart(m_frame);
    if (area.IsEmpty()) return;
    const wxPoint from = randomPointIn(area);
    const int r = uniform(0, 99);
    // 45% clicks, 10% double clicks and 45% left-button drags between two points in the frame.
    if (r < 45)
    {
        action("frame-click", pointText(from));
        click(m_frame->ClientToScreen(from), wxMOUSE_BTN_LEFT, 0);
    }
    else if (r < 55)
    {
        action("frame-double-click", pointText(from));
        click(m_frame->ClientToScreen(from), wxMOUSE_BTN_LEFT, 0, true);
    }
    else
    {
        const wxPoint to = randomPointIn(area);
        const int steps = uniform(3, 12);
        action("frame-drag",
               pointText(from) + "->" + pointText(to) + " in " + std::to_string(steps) + " steps");
        drag(m_frame->ClientToScreen(from), m_frame->ClientToScreen(to), wxMOUSE_BTN_LEFT, 0,
             steps);
    }
}

void CRandomInput::resizeAction()
{
    // Width 640 to 1280 and height 480 to 1000, placed at the display's corner; the 150 ms pump
    // lets layout and redraw follow.
    const wxSize size(uniform(640, 1280), uniform(480, 1000));
    action("resize", std::to_string(size.x) + "x" + std::to_string(size.y));
    m_frame->SetSize(0, 0, size.x, size.y);
    pump(150);
}

// ---------------------------------------------------------------------------
// Answers

std::string CRandomInput::scratchName(const std::string& extension)
{
    // Only four names per extension, so saves overwrite each other and later opens often find a
    // file the program wrote itself. Example: "<folder>/file3.stl".
    std::string name = m_options.folder + "/file" + std::to_string(uniform(1, 4));
    if (!extension.empty()) name += "." + extension;
    return name;
}

// Refreshes the heartbeat because a prompt can arrive deep inside a long action. Each answer is
// logged under the action that caused it.
gui::SAnswer CRandomInput::answerPrompt(const gui::SPrompt& prompt)
{
    ++m_prompts;
    m_heartbeat = tClock::now().time_since_epoch().count();
    gui::SAnswer answer;
    std::string message = text(prompt.message.Left(60));
    std::replace(message.begin(), message.end(), '\n', ' ');
    std::string said;
    switch (prompt.kind)
    {
        case gui::SPrompt::MESSAGE:
        {
            // Offers every button the style names. Example: wxYES_NO|wxCANCEL gives Yes, No or
            // Cancel; a style naming none of them gets OK alone.
            std::vector<std::pair<int, const char*>> buttons;
            if (prompt.style & wxYES_NO)
            {
                buttons.push_back({wxYES, "Yes"});
                buttons.push_back({wxNO, "No"});
            }
            if ((prompt.style & wxOK) || buttons.empty()) buttons.push_back({wxOK, "OK"});
            if (prompt.style & wxCANCEL) buttons.push_back({wxCANCEL, "Cancel"});
            auto chosen = buttons[uniform(0, int(buttons.size()) - 1)];
            // The boxes that would end the program are always declined; before a load or
            // an import, a Save answer goes on to the file chooser, answered below.
            if (prompt.message == _("Do you want to close the program?")) chosen = {wxNO, "No"};
            if (prompt.message == _("Save changes to the planning before closing the program?"))
                chosen = {wxCANCEL, "Cancel"};
            answer.button = chosen.first;
            said = "box '" + message + "' -> " + chosen.second;
            break;
        }
        case gui::SPrompt::DIRECTORY:
        {
            // 25% cancel, 20% the head folder, 40% the scratch folder, 15% a folder that does not
            // exist.
            const int r = uniform(0, 99);
            if (r < 25)
                answer.path = wxString();
            else if (r < 45)
                answer.path = wxString::FromUTF8(m_options.head);
            else if (r < 85)
                answer.path = wxString::FromUTF8(m_options.folder);
            else
                answer.path = wxString::FromUTF8(m_options.folder + "/missing");
            said = "folder '" + message + "' -> " +
                   (answer.path.empty() ? std::string("cancel") : text(answer.path));
            break;
        }
        case gui::SPrompt::FILE_OPEN:
        {
            // Sorted because directory order is unspecified, so the same draw picks the same file.
            std::vector<std::string> files;
            for (const auto& entry : fs::directory_iterator(m_options.folder))
                if (entry.is_regular_file()) files.push_back(entry.path().string());
            std::sort(files.begin(), files.end());
            // 20% cancel, which is also the answer when the folder is empty; 65% an existing
            // scratch file; 8% a missing file with the asked extension; 7% a file in the head
            // folder.
            const int r = uniform(0, 99);
            if (r < 20 || files.empty())
                answer.path = wxString();
            else if (r < 85)
                answer.path = wxString::FromUTF8(files[uniform(0, int(files.size()) - 1)]);
            else if (r < 93)
                answer.path =
                    wxString::FromUTF8(m_options.folder + "/missing." + text(prompt.extension));
            else
                answer.path = wxString::FromUTF8(m_options.head + "/IM00001.dcm");
            said = "open '" + message + "' -> " +
                   (answer.path.empty() ? std::string("cancel") : text(answer.path));
            break;
        }
        case gui::SPrompt::FILE_SAVE:
        {
            // 20% cancel, 60% a scratch name with the asked extension, 20% one with no extension.
            const int r = uniform(0, 99);
            if (r < 20)
                answer.path = wxString();
            else if (r < 80)
                answer.path = wxString::FromUTF8(scratchName(text(prompt.extension)));
            else
                answer.path = wxString::FromUTF8(scratchName(""));
            said = "save '" + message + "' -> " +
                   (answer.path.empty() ? std::string("cancel") : text(answer.path));
            break;
        }
        case gui::SPrompt::ABOUT:
            said = "about box";
            break;
    }
    note("    answer " + said);
    return answer;
}

// Runs every 40 ms while the run lasts. Progress dialogs are watched for a pressed Cancel that was
// not obeyed; other modal dialogs on screen are answered.
void CRandomInput::onDialogTimer(wxTimerEvent&)
{
    m_heartbeat = tClock::now().time_since_epoch().count();
    // Forget the dialogs that are gone.
    for (auto it = m_dialogState.begin(); it != m_dialogState.end();)
        it = wxTopLevelWindows.Find(it->first) ? std::next(it) : m_dialogState.erase(it);
    for (wxWindow* w : wxTopLevelWindows)
    {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (!dialog || dialog->IsBeingDeleted() || !dialog->IsShownOnScreen()) continue;
        if (auto* progress = dynamic_cast<CProgress*>(dialog))
            checkProgress(progress);
        else if (dialog->IsModal())
            answerDialog(dialog);
    }
}

void CRandomInput::onProgressReport(CProgress& dialog, int done, int total)
{
    // Decided at the dialog's first report and pressed at a point of its progress: reports
    // come with the work done, so the same seed cancels at the same point however fast the
    // machine is and however often the timer looks.
    auto [found, first] = m_progressState.try_emplace(&dialog);
    SProgressState& state = found->second;
    if (first)
    {
        // Bound once, at the first report; it lets the event go on and removes the entry when that
        // dialog is destroyed. Checking the event object skips destroy events from the dialog's
        // children.
        dialog.Bind(wxEVT_DESTROY,
                    [this, alive = m_alive, key = &dialog](wxWindowDestroyEvent& event)
                    {
                        event.Skip();
                        if (*alive && event.GetEventObject() == key) m_progressState.erase(key);
                    });
        // All three draws happen at the first report, so the number of draws does not depend on
        // how many reports follow.
        state.cancel = chance(0.5);
        state.atPermille = uniform(0, 999);
        state.atReport = uniform(1, 200);
        note("    progress '" + text(dialog.GetTitle()) + "' -> " +
             (state.cancel ? "cancel at " + shareText(state.atPermille) + " or report " +
                                 std::to_string(state.atReport)
                           : std::string("left to finish")));
    }
    ++state.reports;
    if (!state.cancel || state.pressed) return;
    // A pulsing bar has no fraction: its reports are counted instead.
    const bool reached = total > 0 ? static_cast<long long>(done) * 1000 >=
                                         static_cast<long long>(state.atPermille) * total
                                   : state.reports >= state.atReport;
    // For a bar with a total, done × 1000 ≥ atPermille × total, done in 64 bits so large totals
    // cannot overflow. Example: 532 of 1000 against 532 gives 532000 ≥ 532000, so Cancel is
    // pressed.
    if (!reached) return;
    state.pressed = true;
    state.pressedAt = tClock::now();
    ++m_dialogs;
    // Only the drawn point: how many reports come before it is the task's timing (a
    // threaded task reports as its threads get on), so the log of one seed repeats.
    note("    progress '" + text(dialog.GetTitle()) + "' cancelled at " +
         (total > 0 ? shareText(state.atPermille)
                    : "report " + std::to_string(state.atReport) + " of its pulsing bar"));
    // pressed stays set, so later reports return early and checkProgress can time how long the
    // dialog stays.
    CTaskDriver::press(&dialog, wxID_CANCEL);
}

// Fails once if a progress dialog is still on screen more than 60 s after its Cancel was pressed;
// reported keeps the timer from failing again.
void CRandomInput::checkProgress(CProgress* dialog)
{
    const auto found = m_progressState.find(dialog);
    if (found == m_progressState.end() || !found->second.pressed) return;
    const SProgressState& state = found->second;
    if (tClock::now() - state.pressedAt > std::chrono::seconds(60) && !state.reported)
    {
        found->second.reported = true;
        fail("the progress dialog '" + text(dialog->GetTitle()) + "' stays after Cancel");
    }
}

// On first sight the dialog is only recorded, and it is answered 150 ms later. After that, tries
// are 2 s apart; after five, the run fails and the dialog is closed by EndModal so the run can
// finish.
void CRandomInput::answerDialog(wxDialog* dialog)
{
    const auto now = tClock::now();
    auto found = m_dialogState.find(dialog);
    if (found == m_dialogState.end())
    {
        // Seen now; answered a moment later, once it is drawn.
        SDialogState state;
        state.answered = now + std::chrono::milliseconds(150);
        m_dialogState[dialog] = state;
        return;
    }
    SDialogState& state = found->second;
    if (now < state.answered) return;
    ++m_dialogs;
    const SDialogButtons buttons = buttonsOf(dialog);
    const std::string name = windowName(dialog) + " '" + text(dialog->GetTitle()) + "'";
    if (state.tries >= 5)
    {
        fail("the dialog " + name + " does not close");
        dialog->EndModal(wxID_CANCEL);
        return;
    }
    // First a random answer; a dialog still open after it (a refused choice) is then
    // cancelled.
    const bool accept = state.tries == 0 && chance(0.6);
    ++state.tries;
    state.answered = now + std::chrono::seconds(2);
    if (accept)
    {
        std::string chosen;
        // On 85% of accepts, a row of a random implant tab is selected, with the list event a real
        // selection sends, so accepting has a choice to act on.
        if (auto* implants = dynamic_cast<CImplantsDialog*>(dialog); implants && chance(0.85))
        {
            const int tab = uniform(0, CImplantsDialog::TABS - 1);
            wxListCtrl* list = implants->getList(tab);
            if (list && list->GetItemCount() > 0)
            {
                const long row = uniform(0, list->GetItemCount() - 1);
                implants->getNotebook()->SetSelection(tab);
                wxListEvent select(wxEVT_LIST_ITEM_SELECTED, list->GetId());
                select.SetEventObject(list);
                select.m_itemIndex = row;
                select.m_item.SetId(row);
                select.m_item.SetData(list->GetItemData(row));
                list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
                list->GetEventHandler()->ProcessEvent(select);
                chosen = " row " + std::to_string(row) + " of tab " + std::to_string(tab);
            }
        }
        note("    answer dialog " + name + " -> accept" + chosen);
        CTaskDriver::press(dialog, buttons.accept);
    }
    else
    {
        note("    answer dialog " + name + " -> cancel");
        CTaskDriver::press(dialog, buttons.cancel);
    }
}

// ---------------------------------------------------------------------------
// The run and its checks

bool CRandomInput::fail(const std::string& why)
{
    // Only the first reason is kept for the result, but every failure is logged.
    if (m_failure.empty()) m_failure = why;
    note("FAILED: " + why);
    return false;
}

// Between batches: input is released, then checks that the frame exists, that its event loop runs
// a queued call within 20 s, that no dialog or foreign X window is left open, that the frame is
// enabled, and that every view on screen draws.
bool CRandomInput::checkBatch()
{
    ++m_batches;
    release();
    pump(100);
    if (!wxTopLevelWindows.Find(m_frame) || m_frame->IsBeingDeleted())
        return fail("the frame is gone");
    bool answered = false;
    wxTheApp->CallAfter([&answered] { answered = true; });
    const auto deadline = tClock::now() + std::chrono::seconds(20);
    while (!answered && tClock::now() < deadline) pump(10);
    if (!answered) return fail("the frame's event loop does not answer");
    int shown = 0;
    // Any shown top-level dialog fails here, since every dialog should have been answered by now.
    for (wxWindow* w : wxTopLevelWindows)
    {
        if (!w->IsShown()) continue;
        ++shown;
        if (dynamic_cast<wxDialog*>(w))
            return fail("a dialog is left open: " + windowName(w) + " '" +
                        text(static_cast<wxTopLevelWindow*>(w)->GetTitle()) + "'");
    }
    if (!m_frame->IsEnabled()) return fail("the frame is left disabled");
    // Counts X windows against the toolkit's shown windows; the first excess is given 500 ms to
    // close before it counts as a failure.
    if (mappedTopLevelWindows() > shown)
    {
        // One closing (a drag's feedback, a hint) is gone a moment later.
        pump(500);
        std::string names;
        const int mapped = mappedTopLevelWindows(&names);
        if (mapped > shown)
        {
            gui::test::saveScreenshot("random-input-" + std::to_string(m_options.seed) +
                                      "-unknown-window");
            return fail("a window the toolkit does not know is open: " + std::to_string(mapped) +
                        " mapped:" + names + "; " + std::to_string(shown) +
                        " shown:" + topLevelList());
        }
    }
    // Each view on screen must yield a frame image with at least one pixel each way.
    for (OSGwxCanvas* canvas : viewsOnScreen())
    {
        osg::ref_ptr<osg::Image> image = gui::test::grabFrame(canvas, 30000);
        const wxSize size = canvas->GetClientSize();
        if (!image || image->s() < 1 || image->t() < 1)
            return fail(std::string("the ") + VIEW_NAMES[viewIndex(m_frame, canvas)] +
                        " view did not draw (" + std::to_string(size.x) + "x" +
                        std::to_string(size.y) + ")");
    }
    // Also fails when the dialog timer or the progress checks recorded a failure during the batch.
    return m_failure.empty();
}

// Weights: views 42%, keys 8%, tools 12%, panels 16%, menus 14%, frame 6%, resize 2%.
void CRandomInput::randomAction()
{
    const int r = uniform(0, 99);
    if (r < 42)
        viewAction();
    else if (r < 50)
        keyAction();
    else if (r < 62)
        toolAction();
    else if (r < 78)
        panelAction();
    else if (r < 92)
        menuAction();
    else if (r < 98)
        frameAction();
    else
        resizeAction();
}

// The run is bounded by an action count, a time limit or both; with neither set it does no action
// and only the final check.
bool CRandomInput::run()
{
    const auto start = tClock::now();
    note("seed " + std::to_string(m_options.seed));
    m_dialogTimer.Start(40);
    m_frame->Raise();
    while (true)
    {
        const double elapsed = std::chrono::duration<double>(tClock::now() - start).count();
        if (m_options.actions > 0 && m_action >= m_options.actions) break;
        if (m_options.seconds > 0 && elapsed >= m_options.seconds) break;
        if (m_options.actions <= 0 && m_options.seconds <= 0) break;
        ++m_action;
        m_heartbeat = tClock::now().time_since_epoch().count();
        // An exception that reaches here left the program's handlers, so the run ends at once
        // after freeing held input.
        try
        {
            randomAction();
        }
        catch (const std::exception& e)
        {
            release();
            return fail(std::string("an exception left the frame's handlers: ") + e.what());
        }
        catch (...)
        {
            release();
            return fail("an exception left the frame's handlers");
        }
        release();
        if (!m_failure.empty()) return false;
        // Needs m_options.batch to be greater than zero; every batch actions, the program is
        // checked and progress printed.
        if (m_action % m_options.batch == 0)
        {
            if (!checkBatch()) return false;
            if (m_options.echo || m_options.seconds > 0)
            {
                std::printf("random input: %ld actions, %.0f s\n", m_action, elapsed);
                std::fflush(stdout);
            }
        }
    }
    // The final check runs even when the limit falls between batches; the screenshot is saved
    // under the seed whatever the result.
    const bool ok = checkBatch();
    m_dialogTimer.Stop();
    gui::test::saveScreenshot("random-input-" + std::to_string(m_options.seed));
    return ok;
}

}  // namespace app::test
