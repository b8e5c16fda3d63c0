#pragma once

#include "gui/dialogs/Prompts.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class wxTopLevelWindow;

namespace gui::test
{
//! Runs pending events until `done` holds or `timeoutMs` passes; answers `done()`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

//! Runs pending events for about `ms` milliseconds.
void pumpFor(int ms);

//! Shows the window, raises it and waits until it is realised on the screen.
bool showAndWait(wxTopLevelWindow* window, int timeoutMs = 5000);

//! Destroys a top-level window and runs the pending destroy events.
void destroyAndPump(wxTopLevelWindow* window);

//! The command-line arguments that GoogleTest left to the test program (its own flags
//! removed), for tests that take options when run by hand.
const std::vector<std::string>& programArguments();
void setProgramArguments(int argc, char** argv);

//! Saves the whole screen as <name>.png in $OSTRADA_SCREENSHOT_DIR when that is set, for
//! a person to look at.
void saveScreenshot(const std::string& name);

//! Answers the program's boxes and choosers from a queue while it lives and
//! records every prompt; an unexpected prompt is answered with Cancel / No / OK
//! (whichever the box offers last) and recorded, so no box blocks a test.
class CPromptAnswers
{
public:
    CPromptAnswers();
    ~CPromptAnswers();
    CPromptAnswers(const CPromptAnswers&) = delete;
    CPromptAnswers& operator=(const CPromptAnswers&) = delete;

    void push(const SAnswer& answer) { m_answers.push_back(answer); }
    void pushButton(int button) { push({button, {}}); }
    void pushPath(const wxString& path) { push({0, path}); }

    const std::vector<SPrompt>& prompts() const { return m_prompts; }
    //! The texts of every message box shown so far.
    std::vector<wxString> messages() const;
    size_t unanswered() const { return m_answers.size(); }

private:
    SAnswer answer(const SPrompt& prompt);

    std::deque<SAnswer> m_answers;
    std::vector<SPrompt> m_prompts;
};

}  // namespace gui::test
