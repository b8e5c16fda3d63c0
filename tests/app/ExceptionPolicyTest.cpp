// What the application object does with an exception that left an event handler: a
// toolkit warning is shown and the program goes on; a toolkit error or any other
// standard exception is shown and ends the program; anything else is left to the
// library's unhandled-exception path.
#include "GuiTest.h"

#include "app/MainApp.h"
#include "app/StartUp.h"

#include "base/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

using namespace gui::test;

namespace
{
void throwWarning() { throw tvk::base::CWarning("slice out of range", "src/x/Scene.cpp", 42); }
void throwError() { throw tvk::base::CError("broken storage", "src/x/Storage.cpp", 7); }
void throwStandard() { throw std::runtime_error("no room"); }
void throwFixed() { throw tvk::base::Factory::CCannotCreate(); }

struct SCase
{
    const char* name;
    std::function<void()> raise;
    bool goesOn;
    const char* caption;
    const char* text;
};

const SCase CASES[] = {
    {"warning", throwWarning, true, "Mirvane Warning",
     "Caught Tovik warning in Mirvane application (src/x/Scene.cpp,42,slice out of range)."},
    {"error", throwError, false, "Mirvane Error",
     "Caught Tovik error in Mirvane application (src/x/Storage.cpp,7,broken storage)."},
    {"standard", throwStandard, false, "Mirvane Error",
     "Caught exception in Mirvane application (no room)."},
    {"other toolkit", throwFixed, false, "Mirvane Error",
     "Caught exception in Mirvane application (Failed to create a new object)."},
};

TEST(ExceptionPolicy, EachKindIsShownOnceAndDecidesWhetherTheProgramGoesOn)
{
    for (const SCase& c : CASES)
    {
        SCOPED_TRACE(c.name);
        CPromptAnswers answers;
        bool goesOn = !c.goesOn;
        try
        {
            c.raise();
        }
        catch (...)
        {
            goesOn = app::reportLoopException();
        }
        EXPECT_EQ(goesOn, c.goesOn);
        ASSERT_EQ(answers.prompts().size(), 1u);
        EXPECT_EQ(answers.prompts()[0].message, c.text);
        EXPECT_EQ(answers.prompts()[0].caption, c.caption);
        EXPECT_NE(answers.prompts()[0].style & (c.goesOn ? wxICON_WARNING : wxICON_ERROR), 0);
    }
    // Not a standard exception: handed back untouched.
    CPromptAnswers answers;
    try
    {
        throw 7;
    }
    catch (...)
    {
        EXPECT_THROW(app::reportLoopException(), int);
    }
    EXPECT_TRUE(answers.prompts().empty());
}

// Runs the application object's handler on the exception, telling each box on the
// standard error; says so when the program went on.
void handleInTheApplication(const std::function<void()>& raise)
{
    gui::setPromptHandler(
        [](const gui::SPrompt& prompt)
        {
            std::fprintf(stderr, "box %s: %s\n", prompt.caption.utf8_str().data(),
                         prompt.message.utf8_str().data());
            return gui::SAnswer{wxOK, {}};
        });
    auto* application = new CMainApp;
    try
    {
        raise();
    }
    catch (...)
    {
        application->OnExceptionInMainLoop();
    }
    std::fprintf(stderr, "went on\n");
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(ExceptionPolicyDeathTest, TheApplicationEndsAfterAnErrorAndGoesOnAfterAWarning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const SCase& c : CASES)
    {
        SCOPED_TRACE(c.name);
        if (c.goesOn)
            EXPECT_EXIT(handleInTheApplication(c.raise), testing::ExitedWithCode(0),
                        "box Mirvane Warning: Caught Tovik warning.*\nwent on");
        else
            EXPECT_DEATH(handleInTheApplication(c.raise), "box Mirvane Error: Caught");
    }
}

}  // namespace
