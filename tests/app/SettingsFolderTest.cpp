// Where the per-user settings and log live: the XDG configuration folder of the
// platform, and an older version's ~/.Ostrada/Ostrada.conf taken over once. Every case
// runs with a scratch HOME, never the real one.
#include "AppTest.h"

#include "app/StartUp.h"
#include "gui/dialogs/UserSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace app::test;
namespace fs = std::filesystem;

namespace
{
//! Sets (or clears) environment variables for a scope, putting the old values back.
class CEnvironment
{
public:
    ~CEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(SettingsFolder, FollowsTheXdgConfigurationFolder)
{
    const std::string home = scratchFolder("xdg_home");
    struct SCase
    {
        std::optional<std::string> xdgConfigHome, override;
        std::string folder;
    };
    const SCase cases[] = {
        {std::nullopt, std::nullopt, home + "/.config/Ostrada"},
        {home + "/cfg", std::nullopt, home + "/cfg/Ostrada"},
        {std::nullopt, home + "/private", home + "/private"},
        {home + "/cfg", home + "/private", home + "/private"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.folder);
        CEnvironment environment;
        environment.set("HOME", home);
        environment.set("XDG_CONFIG_HOME", c.xdgConfigHome);
        environment.set("OSTRADA_USER_DATA_DIR", c.override);
        EXPECT_EQ(app::userDataDir().utf8_string(), c.folder);
        EXPECT_EQ(app::userConfigPath().utf8_string(), c.folder + "/Ostrada.conf");
    }
}

TEST(SettingsFolder, AnOlderVersionsSettingsAreTakenOverOnce)
{
    const std::string home = scratchFolder("old_home");
    CEnvironment environment;
    environment.set("HOME", home);
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("OSTRADA_USER_DATA_DIR", std::nullopt);
    const std::string old = home + "/.Ostrada/Ostrada.conf";
    const std::string present = home + "/.config/Ostrada/Ostrada.conf";
    const std::string settings = "[User]\nLanguage=54\nLoggingEnabled=1\n";
    fs::create_directories(home + "/.Ostrada");
    writeFile(old, settings);
    EXPECT_EQ(app::oldUserDataDir().utf8_string(), home + "/.Ostrada");

    // No ~/.config yet: the whole path is made.
    ASSERT_TRUE(app::adoptOldSettings());
    EXPECT_EQ(readFile(present), settings);
    {
        app::CConfigFile config(app::userConfigPath());
        int language = 0;
        EXPECT_TRUE(app::readLanguage(language, config.get()));
        EXPECT_EQ(language, app::LANGUAGE_CZECH);
    }
    // Once only: what the user changes later stays, and the old file stays too.
    writeFile(present, "[User]\nLanguage=58\n");
    EXPECT_FALSE(app::adoptOldSettings());
    EXPECT_EQ(readFile(present), "[User]\nLanguage=58\n");
    EXPECT_EQ(readFile(old), settings);

    // Nothing to take over, or the folder replaced: nothing happens.
    fs::remove(present);
    fs::remove(old);
    EXPECT_FALSE(app::adoptOldSettings());
    EXPECT_FALSE(fs::exists(present));
    writeFile(old, settings);
    const std::string replaced = scratchFolder("replaced");
    environment.set("OSTRADA_USER_DATA_DIR", replaced);
    EXPECT_FALSE(app::adoptOldSettings());
    EXPECT_TRUE(fs::is_empty(replaced));
    EXPECT_FALSE(fs::exists(present));
}

TEST(SettingsFolder, AFreshHomeKeepsTheFirstSessionsSettings)
{
    // No ~/.config at all yet, as on a new account.
    const std::string home = scratchFolder("fresh_home");
    CEnvironment environment;
    environment.set("HOME", home);
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("OSTRADA_USER_DATA_DIR", std::nullopt);
    ASSERT_FALSE(fs::exists(home + "/.config"));

    // What start-up does before anything is saved.
    app::ensureFolder(app::userDataDir());
    EXPECT_TRUE(fs::is_directory(home + "/.config/Ostrada"));
    {
        app::CConfigFile config(app::userConfigPath());
        EXPECT_TRUE(app::writeLanguage(app::LANGUAGE_CZECH, config.get()));
    }
    // Saved when the configuration closed.
    EXPECT_NE(readFile(home + "/.config/Ostrada/Ostrada.conf").find("Language=54"),
              std::string::npos);
}

}  // namespace
