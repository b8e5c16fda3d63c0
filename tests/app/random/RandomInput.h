#pragma once

// A seeded stream of random user input into the real main frame: presses, drags, wheels
// and double clicks in the views, toolbar tools, side-panel controls, menu commands and
// frame-wide clicks, with every box, chooser and dialog answered by a random cancel or
// accept (files only under one scratch folder). After each batch it checks that the
// frame lives, answers, draws and has no box left open. One seed gives one sequence.

#include "gui/dialogs/Prompts.h"

#include <wx/gdicmn.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

class CMainFrame;
class CProgress;
class OSGwxCanvas;
class wxDialog;
class wxTopLevelWindow;
class wxWindow;

namespace app::test
{
struct SRandomInputOptions
{
    std::uint64_t seed = 0;
    long actions = 0;       //!< stop after this many actions; 0: no bound
    double seconds = 0;     //!< stop after this long; 0: no bound
    int batch = 10;         //!< actions between two checks
    int hangSeconds = 600;  //!< no action finishing for this long is a hang
    std::string head;       //!< the DICOM folder an import may be pointed at again
    std::string folder;     //!< the only folder files are written to
    std::string logFile;    //!< the action log, written line by line
    bool echo = false;      //!< print every action as it runs
    bool plugin = true;     //!< the frame with the measurement plug-in, as the program ships
};

class CRandomInput
{
public:
    CRandomInput(CMainFrame* frame, const SRandomInputOptions& options);
    ~CRandomInput();
    CRandomInput(const CRandomInput&) = delete;
    CRandomInput& operator=(const CRandomInput&) = delete;

    //! Drives the frame until the bound; false at the first failed check.
    bool run();

    //! Actions driven; the tab click that brings a page forward belongs to the action it
    //! serves, whose number it shares in the log.
    long actions() const { return m_action; }
    long prompts() const { return m_prompts; }
    long dialogs() const { return m_dialogs; }
    long batches() const { return m_batches; }
    const std::string& failure() const { return m_failure; }
    //! The action log so far, one line per action or answer.
    const std::string& log() const { return m_log; }
    //! The count of each kind of action driven.
    const std::map<std::string, long>& kinds() const { return m_kinds; }

private:
    using tClock = std::chrono::steady_clock;

    // Random choices.
    int uniform(int low, int high);
    bool chance(double p);
    wxPoint randomPointIn(const wxSize& size, int margin = 2);
    wxPoint randomPointIn(const wxRect& rect, int margin = 2);

    void note(const std::string& line);
    void action(const std::string& kind, const std::string& line);
    //! Runs the event loop as the program's main loop does (not a yield: a task started
    //! from here runs its progress dialog's own event handling).
    void pump(int ms);
    void release();

    // Actions.
    void randomAction();
    void viewAction();
    void keyAction();
    void toolAction();
    void panelAction();
    void menuAction();
    void frameAction();
    void resizeAction();

    // Real input.
    void moveTo(const wxPoint& screen);
    void click(const wxPoint& screen, int button, int modifiers, bool twice = false);
    void drag(const wxPoint& from, const wxPoint& to, int button, int modifiers, int steps);
    void wheel(wxWindow* window, const wxPoint& point, int steps, int modifiers);
    void pressModifiers(int modifiers);
    void releaseModifiers(int modifiers);
    int randomModifiers();
    void controlAction(wxWindow* control, const std::string& where);
    //! Brings a notebook page to the front as a person does, by a click on its tab
    //! (false when it has none on screen).
    bool clickTab(wxWindow* page);
    //! A view or side panel on screen, brought there first by its tab or its command.
    wxWindow* pageOnScreen(wxWindow* page, int command, const std::string& name);

    // Answers.
    gui::SAnswer answerPrompt(const gui::SPrompt& prompt);
    void onDialogTimer(wxTimerEvent& event);
    void answerDialog(wxDialog* dialog);
    //! Every report of a task's progress dialog: Cancel is pressed, or not, by the seed and
    //! the progress, never by the clock.
    void onProgressReport(CProgress& dialog, int done, int total);
    //! A progress dialog still open long after its Cancel fails the run.
    void checkProgress(CProgress* dialog);
    std::string scratchName(const std::string& extension);

    // Checks.
    bool checkBatch();
    bool fail(const std::string& why);
    std::vector<OSGwxCanvas*> viewsOnScreen() const;

    CMainFrame* m_frame;
    SRandomInputOptions m_options;
    std::mt19937_64 m_random;
    wxUIActionSimulator m_sim;
    wxTimer m_dialogTimer;
    int m_pressedButton = -1;
    int m_heldModifiers = 0;

    long m_action = 0;
    long m_prompts = 0;
    long m_dialogs = 0;
    long m_batches = 0;
    std::map<std::string, long> m_kinds;
    std::string m_log;
    std::string m_failure;
    int m_logFd = -1;

    //! The state of each dialog seen open: when it was answered and how.
    struct SDialogState
    {
        tClock::time_point answered;
        int tries = 0;
    };
    std::map<wxDialog*, SDialogState> m_dialogState;

    //! What was decided for each progress dialog at its first report.
    struct SProgressState
    {
        bool cancel = false;
        int atPermille = 0;  //!< of a bar with a total
        int atReport = 0;    //!< of a pulsing bar
        int reports = 0;
        bool pressed = false;
        bool reported = false;
        tClock::time_point pressedAt;
    };
    std::map<CProgress*, SProgressState> m_progressState;
    //! False once this driver is gone: dialogs may outlive it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // A watchdog that reports a hang with the log.
    std::atomic<long long> m_heartbeat{0};
    std::atomic<bool> m_stop{false};
    std::thread m_watchdog;
};

}  // namespace app::test
