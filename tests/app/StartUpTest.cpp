/*
 * Checks the start-up helpers without any window. The program folder is worked out from the start
 * folder, and product names and versions are printed and parsed. User settings are read and
 * written through CConfigFile. Stored language ids are mapped to the window library's languages
 * and catalogues. Damaged or unreadable settings files must give defaults and a log line naming
 * the file, while the window library's log target receives nothing.
 */
#include "AppTest.h"
#include "core/data/LogCapture.h"

#include "app/ProductInfo.h"
#include "app/StartUp.h"
#include "gui/dialogs/UserSettings.h"

#include "data/document/ResourcePath.h"

#include <gtest/gtest.h>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace app::test;

namespace
{
TEST(ProgramDirectory, FolderNamedBinAndItsSubFoldersLeadToTheFolderAboveBin)
{
    struct SCase
    {
        const char* started;
        const char* works;
    };
    // The table expects the folder above the path component that contains "bin", matched
    // case-sensitively and anywhere in the name. Paths with no such component stay as they are, a
    // trailing slash is dropped, and "/" gives "/".
    const SCase cases[] = {
        {"/opt/ostrada/bin", "/opt/ostrada"},
        {"/opt/ostrada/bin/", "/opt/ostrada"},
        {"/work/build/bin/Debug", "/work/build"},
        {"/bin", "/"},
        {"/home/me/cabinet", "/home/me"},  // a plain substring test
        {"/home/robin/ostrada", "/home"},  // the folder above contains "bin"
        {"/home/me/Bin", "/home/me/Bin"},  // case-sensitive
        {"/home/me/ostrada", "/home/me/ostrada"},
        {"/home/me/ostrada/build", "/home/me/ostrada/build"},
        {"/usr/local/binaries/x", "/usr/local"},
        {"/", "/"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(data::programDirectoryFor(c.started), c.works) << "started in " << c.started;
}

TEST(ProductInfo, PrintsAndReadsNameAndVersion)
{
    EXPECT_EQ(app::CProductInfo::getInstance().toString(), "Ostrada 1.3");

    // The object starts with other values so the test can see fromString replace them. "2.10"
    // gives minor 10, not a decimal fraction, and it clears the stage "beta" to "".
    app::CProductInfo info("Old", 7, 8, "beta");
    ASSERT_TRUE(info.fromString("My Planning Tool 2.10"));
    EXPECT_EQ(info.name, "My Planning Tool");
    EXPECT_EQ(info.major, 2);
    EXPECT_EQ(info.minor, 10);
    EXPECT_EQ(info.stage, "");
    ASSERT_TRUE(info.fromString("Ostrada 1.3rc"));
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 3);

    // None of these parse: a missing space, a missing dot, a non-digit, a sign, an empty version
    // or string, or a major too big. Each must return false and leave the object printing "Kept
    // 4.5".
    for (const char* bad : {"Ostrada1.3", "Ostrada 13", "Ostrada 1.x", "Ostrada -1.3",
                            "Ostrada 1.-3", "Ostrada ", "", "Ostrada 99999999999.1"})
    {
        app::CProductInfo kept("Kept", 4, 5);
        EXPECT_FALSE(kept.fromString(bad)) << bad;
        EXPECT_EQ(kept.toString(), "Kept 4.5") << bad;
    }
}

TEST(UserSettings, ReadersGiveStoredValuesOrTheirDefaults)
{
    struct SCase
    {
        const char* file;
        int language;
        bool languageRead;
        int frameMode;
        bool frameModeRead;
        bool logging;
        bool loggingRead;
    };
    // Defaults are language 58, frame mode 0 and logging off, with the read flag false. They apply
    // when a key is missing, negative, not a number, too large, out of range (FrameMode=2) or in
    // another group. Language=7 still counts as read.
    const SCase cases[] = {
        {"", 58, false, 0, false, false, false},
        {"[User]\nLanguage=54\nFrameMode=1\nLoggingEnabled=1\n", 54, true, 1, true, true, true},
        {"[User]\nLanguage=7\nFrameMode=0\nLoggingEnabled=0\n", 7, true, 0, true, false, true},
        {"[User]\nLanguage=-3\nFrameMode=2\n", 58, false, 0, false, false, false},
        {"[User]\nFrameMode=-1\n", 58, false, 0, false, false, false},
        {"[User]\nLanguage=abc\nFrameMode=one\nLoggingEnabled=maybe\n", 58, false, 0, false, false,
         false},
        {"[User]\nLanguage=99999999999999999999\nFrameMode=4294967297\n", 58, false, 0, false,
         false, false},
        {"[Other]\nLanguage=54\n", 58, false, 0, false, false, false},
    };
    const std::string folder = scratchFolder("readers");
    for (const SCase& c : cases)
    {
        const std::string path = folder + "/Ostrada.conf";
        writeFile(path, c.file);
        app::CConfigFile config(path);
        // The starting values differ from every expected result, so a reader that leaves its
        // output untouched on failure is caught.
        int language = -99, mode = -99;
        bool logging = true;
        EXPECT_EQ(app::readLanguage(language, config.get()), c.languageRead) << c.file;
        EXPECT_EQ(language, c.language) << c.file;
        EXPECT_EQ(app::readFrameMode(mode, config.get()), c.frameModeRead) << c.file;
        EXPECT_EQ(mode, c.frameMode) << c.file;
        EXPECT_EQ(app::readLoggingEnabled(logging, config.get()), c.loggingRead) << c.file;
        EXPECT_EQ(logging, c.logging) << c.file;
    }
}

TEST(UserSettings, WritersReachTheFileWhenTheConfigurationCloses)
{
    const std::string path = scratchFolder("writers") + "/Ostrada.conf";
    {
        app::CConfigFile config(path);
        EXPECT_TRUE(app::writeLanguage(54, config.get()));
        EXPECT_TRUE(app::writeFrameMode(1, config.get()));
        EXPECT_TRUE(app::writeLoggingEnabled(true, config.get()));
    }
    const std::string text = readFile(path);
    EXPECT_NE(text.find("[User]"), std::string::npos) << text;
    EXPECT_NE(text.find("Language=54"), std::string::npos) << text;
    EXPECT_NE(text.find("FrameMode=1"), std::string::npos) << text;
    EXPECT_NE(text.find("LoggingEnabled=1"), std::string::npos) << text;
    // Only 54 maps to index 1; 58 and the unknown 7 both map to 0. Frame mode 1 is named
    // multi-threaded, and both 0 and 2 fall back to the single-threaded name.
    EXPECT_EQ(app::languageIndex(54), 1);
    EXPECT_EQ(app::languageIndex(58), 0);
    EXPECT_EQ(app::languageIndex(7), 0);
    EXPECT_EQ(app::frameModeName(1), "Multi Threaded");
    EXPECT_EQ(app::frameModeName(0), "Single Threaded");
    EXPECT_EQ(app::frameModeName(2), "Single Threaded");
}

// Counts what reaches the window library's own log target, which would show boxes.
class CBoxCounter : public wxLog
{
public:
    int count = 0;

protected:
    // Every message counts, whatever its level or text.
    void DoLogTextAtLevel(wxLogLevel, const wxString&) override { ++count; }
};

TEST(UserSettings, DamagedOrUnreadableFileGivesDefaultsAndALogLineButNoBox)
{
    const std::string folder = scratchFolder("damaged");
    std::string garbage;
    // The same 4096 bytes on every run, cycling through all 256 byte values.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    struct SCase
    {
        const char* what;
        std::string text;
    };
    const SCase cases[] = {
        {"binary garbage", garbage},
        {"broken groups", "[User\nLanguage=54\n]]]\n=\n[User]x\nLoggingEnabled=2\n"},
        {"wrong types", "[User]\nLanguage=Czech\nLoggingEnabled=yes\nFrameMode=fast\n"},
        {"huge values",
         "[User]\nLanguage=123456789012345678901234567890\nLoggingEnabled=9999999\n"},
    };
    CBoxCounter boxes;
    // The previous target is kept and restored before the count is checked. The loop only uses
    // EXPECT, so the restore is always reached.
    wxLog* previous = wxLog::SetActiveTarget(&boxes);
    for (const SCase& c : cases)
    {
        const std::string path = folder + "/Ostrada.conf";
        writeFile(path, c.text);
        data::test::CLogCapture log;
        int language = 0;
        bool logging = true;
        {
            app::CConfigFile config(path);
            app::readLanguage(language, config.get());
            app::readLoggingEnabled(logging, config.get());
        }
        // language starts at 0 and logging at true, so these checks show both readers set their
        // defaults even on a damaged file.
        EXPECT_EQ(language, app::LANGUAGE_ENGLISH) << c.what;
        EXPECT_FALSE(logging) << c.what;
        EXPECT_NE(log.text().find("Ostrada.conf"), std::string::npos) << c.what;
    }
    // A folder where the file should be cannot be read as a file.
    const std::string blocked = scratchFolder("blocked") + "/Ostrada.conf";
    // A folder created under the file's name makes opening it as a file fail.
    fs::create_directories(blocked);
    {
        data::test::CLogCapture log;
        int language = 0;
        app::CConfigFile config(blocked);
        app::readLanguage(language, config.get());
        EXPECT_EQ(language, app::LANGUAGE_ENGLISH);
        // A folder in place of the file must show up as at least one recorded problem, besides the
        // log line.
        EXPECT_GT(config.problems(), 0);
        EXPECT_NE(log.text().find("Ostrada.conf"), std::string::npos);
    }
    wxLog::SetActiveTarget(previous);
    EXPECT_EQ(boxes.count, 0);
}

TEST(Language, StoredIdsMapToTheRunningLibrarysLanguages)
{
    // Stored ids are the program's own: 54 is Czech, 58 English, and an unknown id such as 7 falls
    // back to English.
    EXPECT_EQ(app::toWxLanguage(54), wxLANGUAGE_CZECH);
    EXPECT_EQ(app::toWxLanguage(58), wxLANGUAGE_ENGLISH);
    EXPECT_EQ(app::toWxLanguage(7), wxLANGUAGE_ENGLISH);
    EXPECT_EQ(app::toStoredLanguage(wxLANGUAGE_CZECH), 54);
    EXPECT_EQ(app::toStoredLanguage(wxLANGUAGE_ENGLISH), 58);
    EXPECT_EQ(wxLocale::GetLanguageName(app::toWxLanguage(54)), "Czech");
}

TEST(Language, CzechNeedsTheCatalogueEnglishNeedsNone)
{
    const std::string empty = scratchFolder("no_locale");
    // English succeeds with a folder holding no catalogue and leaves strings untranslated. Czech
    // loads its catalogue from the build root.
    EXPECT_TRUE(app::setUpTranslations(58, empty));
    EXPECT_EQ(wxGetTranslation("Archive"), "Archive");

    EXPECT_TRUE(app::setUpTranslations(54, buildRoot()));
    EXPECT_EQ(wxGetTranslation("Archive"), wxString::FromUTF8("Archiv"));
    EXPECT_EQ(wxGetTranslation("Do you want to close the program?"),
              wxString::FromUTF8("Chcete ukončit program?"));

    // Switches back to English so later tests see untranslated strings.
    app::setUpTranslations(58, empty);
}

}  // namespace
