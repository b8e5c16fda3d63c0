#pragma once

// Answers the windows a task opens from inside its own loops, as a person would: the
// progress dialog's Cancel, the buttons of the import's modal dialogs. Each queued answer
// runs once, in order, as soon as its window is on the screen (and modal, for dialogs).

#include <wx/event.h>
#include <wx/eventfilter.h>

#include <deque>
#include <functional>
#include <string>

class CMainFrame;
class wxTopLevelWindow;

namespace gui::test
{
class CPromptAnswers;
}

namespace app::test
{
class CTaskDriver : public wxEventFilter
{
public:
    using tTest = std::function<bool(wxTopLevelWindow*)>;
    using tAction = std::function<void(wxTopLevelWindow*)>;

    CTaskDriver();
    ~CTaskDriver() override;

    //! Queues an action for the first window that passes test.
    void when(tTest test, tAction action);
    //! Queues an action for a modal dialog of class T.
    template <class T>
    void whenModal(std::function<void(T*)> action)
    {
        when(
            [](wxTopLevelWindow* w)
            {
                auto* d = dynamic_cast<T*>(w);
                return d && d->IsModal();
            },
            [action](wxTopLevelWindow* w) { action(dynamic_cast<T*>(w)); });
    }
    //! Queues a press of the Cancel button of the next progress dialog.
    void cancelProgress();
    //! Queues a press of button id of the next modal dialog of class T.
    template <class T>
    void pressInModal(int id)
    {
        whenModal<T>([id](T* dialog) { press(dialog, id); });
    }

    //! Sends the click of button id inside window, as the button sends it.
    static void press(wxWindow* window, int id);

    size_t pending() const { return m_actions.size(); }
    int FilterEvent(wxEvent& event) override;

private:
    struct SAction
    {
        tTest test;
        tAction action;
    };
    std::deque<SAction> m_actions;
    bool m_posted = false;
};

//! Imports the first series of folder through the import command as a person does:
//! the folder chosen, the series loaded, the whole volume kept. The boxes go to
//! answers (to a recorder of its own when null); over unsaved changes the caller queues
//! the answer to the save question there first. Empty on success, else what went
//! wrong (the text of the box the import showed).
std::string importThroughTheMenu(CMainFrame* frame, const std::string& folder,
                                 gui::test::CPromptAnswers* answers = nullptr);

}  // namespace app::test
