/*
 * Tests the DICOM series selection dialog on folders written by scripts of the source tree. A
 * DICOM loader scans a folder, the dialog's list is filled from the scanned set, and the tests
 * check row texts, the preview images and the pixels the screen shows. They also check which
 * series each way of ending the dialog hands back. Each folder is written on the first call of a
 * function-local static and removed by its destructor at process exit. Modal runs are driven from
 * runModal's callback with simulated clicks and keys, and the result code and selected series are
 * checked afterwards.
 */
#include "DialogTest.h"
#include "GuiTest.h"

#include "data/dicom/DicomLoader.h"
#include "data/dicom/Series.h"
#include "gui/dialogs/SeriesSelectionDialog.h"
#include "image/DicomSlice.h"

#include <gtest/gtest.h>

#include <wx/bmpbuttn.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>

using namespace gui::test;

namespace
{
//! A folder written by a script of the source tree, once per test process.
class ScriptFolder
{
public:
    // The script gets the folder as its only argument, and both paths are wrapped in single quotes
    // for the shell; the interpreter comes from OSTRADA_PYTHON when it is set and non-empty, else
    // /usr/bin/python3.
    ScriptFolder(const std::string& script, const std::string& stem) : m_dir(makeTempDir(stem))
    {
        const char* python = std::getenv("OSTRADA_PYTHON");
        const std::string command = std::string(python && *python ? python : "/usr/bin/python3") +
                                    " '" + sourceDir() + "/" + script + "' '" + m_dir + "'";
        // An empty path marks failure, whether no temporary folder was made or the script exited
        // non-zero; callers test path().empty() before use.
        if (m_dir.empty() || std::system(command.c_str()) != 0) m_dir.clear();
    }
    ~ScriptFolder()
    {
        // Only a folder that was kept is removed, together with everything the script wrote into
        // it.
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    const std::string& path() const { return m_dir; }

private:
    std::string m_dir;
};

struct SeriesCases
{
    //! The scanned folder of make_series_cases.py.
    static const std::string& folder()
    {
        // The script runs on the first call only, and every test of the process shares the folder
        // until static destruction at exit.
        static ScriptFolder cases("tests/gui/dialogs/make_series_cases.py", "ostrada_series");
        return cases.path();
    }
    //! The real head CT as a DICOM series.
    static const std::string& head()
    {
        static ScriptFolder cases("tools/make_head_series.py", "ostrada_head");
        return cases.path();
    }
};

class SeriesDialogTest : public testing::Test
{
protected:
    // Every test starts from a fresh scan and a new dialog, so a selection made by one test never
    // reaches the next.
    void SetUp() override
    {
        ASSERT_FALSE(SeriesCases::folder().empty()) << "the DICOM cases were not written";
        data::CDicomLoader loader;
        series = loader.scanDirectoryUtf8(SeriesCases::folder());
        ASSERT_TRUE(series);
        // The folder holds three series, but only two are readable, so the list built by fillList
        // shows two rows.
        ASSERT_EQ(series->getNumOfSeries(), 3);
        dialog = new CSeriesSelectionDialog(nullptr, CSeriesSelectionDialog::ID_SERIES_DIALOG,
                                            "Please, select one of the found DICOM series...");
        ASSERT_TRUE(dialog->fillList(series.get()));
        list = dialog->getList();
    }
    // Runs after each test, including those where a modal run has already ended the dialog.
    void TearDown() override { destroyAndPump(dialog); }

    wxString text(long row, int column) const { return list->GetItemText(row, column); }

    //! The button of the dialog with the id.
    wxWindow* button(int id) const { return wxWindow::FindWindowById(id, dialog); }

    // The shared pointer keeps the scanned set alive for the whole test; fillList receives only
    // the raw pointer.
    tvk::base::CSharedPtr<data::CSeries> series{nullptr};
    CSeriesSelectionDialog* dialog = nullptr;
    wxListCtrl* list = nullptr;
};

//! Mean grey of a square of the image.
double meanGrey(const wxImage& image, int x0, int y0, int side)
{
    // Averages the three channels of each pixel, then the side * side pixels; a 60 px square of
    // pure white gives 255. The square must lie inside the image.
    double sum = 0;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x)
            sum += (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y)) / 3.0;
    return sum / (side * side);
}
}  // namespace

TEST_F(SeriesDialogTest, ListsEveryReadableSeriesWithTheDecodedTexts)
{
    // The series whose middle file is cut short has no row; the rows keep their series.
    ASSERT_EQ(list->GetItemCount(), 2);
    // Item data is the series index in the set, not the row: row 1 holds series 2 because series 1
    // is the one that cannot be read.
    EXPECT_EQ(list->GetItemData(0), 0);
    EXPECT_EQ(list->GetItemData(1), 2);
    // With nothing clicked yet, the selection already names the first row's series.
    EXPECT_EQ(dialog->getSelectedSeries(), 0);

    // Names as the character sets of the files say (UTF-8 and Latin-1).
    EXPECT_EQ(text(0, 1), wxString::FromUTF8("Dvořák^Jiří"));
    EXPECT_EQ(text(1, 1), wxString::FromUTF8("Müller^Jürgen"));
    // Scan date, modality and scan options, joined by commas.
    EXPECT_EQ(text(0, 2), "20240131, CT, HELICAL");
    // No Modality tag reads as CT; an empty scan options tag adds nothing.
    EXPECT_EQ(text(1, 2), "CT");
    // Sizes are zero-padded to three digits and spacings are printed with two decimals; the
    // trailing image type appears only in row 0, not in row 1.
    EXPECT_EQ(text(0, 3), "512 x 256 x 005 voxels, 0.50 x 0.40 x 1.25 mm, ORIGINAL");
    EXPECT_EQ(text(1, 3), "064 x 064 x 002 voxels, 1.00 x 1.00 x 2.00 mm");

    // The texts above were read from the hidden dialog; showing it serves the screenshot.
    ASSERT_TRUE(showAndWait(dialog));
    saveScreenshot("series_dialog");
}

TEST_F(SeriesDialogTest, PreviewsShowTheMiddleImageStretchedToTheSquare)
{
    const wxImageList* images = list->GetImageList(wxIMAGE_LIST_SMALL);
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->GetImageCount(), 3);  // the placeholder and two previews
    // Bright where column >= 256 of 512 and row >= 128 of 256: the right lower quarter.
    const wxImage grey = images->GetBitmap(1).ConvertToImage();
    // The 512 x 256 slice is stretched to 128 x 128, so its bright quarter covers x and y from 64
    // to 127.
    ASSERT_EQ(grey.GetSize(), wxSize(128, 128));
    // The 60 px squares start at 0 and at 68, so each one keeps 4 px away from the edge at 64,
    // where smoothing blurs the boundary.
    EXPECT_LT(meanGrey(grey, 0, 0, 60), 1.0);
    EXPECT_LT(meanGrey(grey, 68, 0, 60), 1.0);
    EXPECT_LT(meanGrey(grey, 0, 68, 60), 1.0);
    EXPECT_GT(meanGrey(grey, 68, 68, 60), 250.0);
    // Density 3000 is white, red kept at 254.
    const wxImage white = images->GetBitmap(2).ConvertToImage();
    EXPECT_EQ(white.GetRed(64, 64), 254);
    EXPECT_EQ(white.GetGreen(64, 64), 255);
    EXPECT_EQ(white.GetBlue(64, 64), 255);

    // And the screen shows them in the rows' first column.
    ASSERT_TRUE(showAndWait(dialog));
    // GetItemRect with wxLIST_RECT_BOUNDS gives the row's box in client coordinates; the shot is
    // one row high and as wide as the list.
    wxRect icon;
    ASSERT_TRUE(list->GetItemRect(0, icon, wxLIST_RECT_BOUNDS));
    wxBitmap shot(list->GetClientSize().x, icon.height);
    {
        wxMemoryDC memory(shot);
        wxScreenDC screen;
        // The screen DC copies from the whole display, so the row's client origin is converted to
        // screen coordinates first.
        const wxPoint origin = list->ClientToScreen(wxPoint(0, icon.y));
        memory.Blit(0, 0, shot.GetWidth(), shot.GetHeight(), &screen, origin.x, origin.y);
    }
    // The memory DC was destroyed at the closing brace above, which deselects the bitmap so it can
    // be converted.
    const wxImage row = shot.ConvertToImage();
    // The preview's bright quarter lies in the right half of the preview column (135 wide).
    int bright = 0, dark = 0;
    for (int y = 0; y < row.GetHeight(); ++y)
        for (int x = 0; x < 135; ++x)
        {
            const int g = row.GetGreen(x, y);
            // Bright counts near-white pixels in the right half (x > 67) and the lower half of the
            // row. Dark counts near-black pixels anywhere in the first 135 columns.
            if (g > 240 && row.GetRed(x, y) > 240 && x > 67 && y > row.GetHeight() / 2) ++bright;
            if (g < 15) ++dark;
        }
    // The thresholds are more than 3 * 60 * 60 = 10800 dark pixels, for three dark quarters less
    // some margin, and more than 50 * 50 = 2500 bright ones.
    EXPECT_GT(dark, 3 * 60 * 60);
    EXPECT_GT(bright, 50 * 50);
}

TEST(SeriesPreview, DensitiesAreColouredThroughTheDefaultWindow)
{
    struct Case
    {
        short density;
        unsigned char r, g, b;
    };
    // Smoothing keeps 0.995 of a uniform density: 500 -> 497 -> grey 127.
    for (const Case& c : {Case{500, 127, 127, 127}, Case{3000, 254, 255, 255}, Case{-1000, 0, 0, 0},
                          Case{7000, 254, 255, 255}})
    {
        tvk::img::CDicomSlice slice;
        slice.resize(40, 30, 16);
        // Densities 3000 and 7000 both give the same white, so densities above the window all end
        // at the top colour, as -1000 ends at black.
        slice.fill(c.density);
        const wxImage preview = CSeriesSelectionDialog::makePreview(slice);
        ASSERT_EQ(preview.GetSize(), wxSize(128, 128));
        // Two corners and an inner point must all match, so a uniform slice gives a uniform
        // preview with no border.
        for (const wxPoint& p : {wxPoint(0, 0), wxPoint(127, 127), wxPoint(64, 20)})
        {
            EXPECT_EQ(preview.GetRed(p.x, p.y), c.r) << c.density;
            EXPECT_EQ(preview.GetGreen(p.x, p.y), c.g) << c.density;
            EXPECT_EQ(preview.GetBlue(p.x, p.y), c.b) << c.density;
        }
        // The preview is fully opaque.
        EXPECT_EQ(preview.GetAlpha(10, 10), 255);
    }
}

TEST_F(SeriesDialogTest, DoubleClickOnARowLoadsItsSeries)
{
    // Passing true makes the click on row 1 a double click; the dialog ends with 1 and selects
    // series 2, the row's item data.
    int result = runModal(dialog, [this] { EXPECT_TRUE(clickListRow(list, 1, true)); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->getSelectedSeries(), 2);
}

TEST_F(SeriesDialogTest, LoadWithoutTouchingTheListTakesTheFirstRow)
{
    // Load with no click keeps the initial selection of series 0.
    int result = runModal(dialog, [this] { clickWindow(button(CSeriesSelectionDialog::ID_LOAD)); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->getSelectedSeries(), 0);
}

TEST_F(SeriesDialogTest, ClickThenLoadTakesTheClickedRow)
{
    int result = runModal(dialog,
                          [this]
                          {
                              clickListRow(list, 1);
                              EXPECT_EQ(dialog->getSelectedSeries(), 2);
                              clickWindow(button(CSeriesSelectionDialog::ID_LOAD));
                          });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->getSelectedSeries(), 2);
}

TEST_F(SeriesDialogTest, CancelAndClosingGiveNoSeries)
{
    enum EWay
    {
        BUTTON,
        CLOSE,
        ESCAPE
    };
    // The same dialog runs modally three times. Each way out must return 0 and reset the selection
    // to -1, even though row 1 was clicked just before.
    for (EWay way : {BUTTON, CLOSE, ESCAPE})
    {
        const int result = runModal(dialog,
                                    [this, way]
                                    {
                                        // Clicks of two rounds must not make a double click.
                                        pumpFor(700);
                                        clickListRow(list, 1);
                                        if (way == BUTTON)
                                            clickWindow(button(CSeriesSelectionDialog::ID_CANCEL));
                                        else if (way == CLOSE)
                                            dialog->Close();
                                        else
                                        {
                                            // Escape goes through the real keyboard path, so the
                                            // list must have the focus first.
                                            list->SetFocus();
                                            wxUIActionSimulator().Char(WXK_ESCAPE);
                                            pumpFor(100);
                                        }
                                    });
        EXPECT_EQ(result, 0) << way;
        EXPECT_EQ(dialog->getSelectedSeries(), -1) << way;
    }
}

TEST_F(SeriesDialogTest, DoubleClickBelowTheRowsKeepsTheDialogOpen)
{
    int result = runModal(dialog,
                          [this]
                          {
                              const wxSize size = list->GetClientSize();
                              // A point 10 px above the bottom of the list's client area lies
                              // below the two rows, so the double click hits no item.
                              clickAt(list, wxPoint(size.x / 2, size.y - 10), true);
                              pumpFor(100);
                              EXPECT_TRUE(dialog->IsModal());
                              // The missed double click leaves the initial selection of series 0.
                              EXPECT_EQ(dialog->getSelectedSeries(), 0);
                              clickWindow(button(CSeriesSelectionDialog::ID_CANCEL));
                          });
    EXPECT_EQ(result, 0);
}

TEST_F(SeriesDialogTest, NoSetChangesNothing)
{
    // A null set is refused, and the rows and selection from SetUp stay as they were.
    EXPECT_FALSE(dialog->fillList(nullptr));
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(dialog->getSelectedSeries(), 0);
}

TEST(SeriesDialogHead, TheRealHeadScanShowsItsSkull)
{
    // The test fails at once with this message when the head folder was not written.
    ASSERT_FALSE(SeriesCases::head().empty())
        << "tools/make_head_series.py failed (is invesalius-examples installed?)";
    data::CDicomLoader loader;
    tvk::base::CSharedPtr<data::CSeries> series(loader.scanDirectoryUtf8(SeriesCases::head()));
    ASSERT_TRUE(series);
    // This dialog uses the default id and title, unlike the fixture's dialog.
    auto* dialog = new CSeriesSelectionDialog(nullptr);
    ASSERT_TRUE(dialog->fillList(series.get()));
    wxListCtrl* list = dialog->getList();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_TRUE(list->GetItemText(0, 3).StartsWith("256 x 256 x 108 voxels, 0.96 x 0.96 x 1.50 mm"))
        << list->GetItemText(0, 3);
    // Air around the head is black, the skull is bright, soft tissue lies between.
    const wxImage preview = list->GetImageList(wxIMAGE_LIST_SMALL)->GetBitmap(1).ConvertToImage();
    int black = 0, bright = 0, middle = 0;
    for (int y = 0; y < preview.GetHeight(); ++y)
        for (int x = 0; x < preview.GetWidth(); ++x)
        {
            const int g = preview.GetGreen(x, y);
            // Pixels are sorted by green value: exactly 0 counts as black, above 150 as bright,
            // and 41 to 119 as middle; values in the gaps count nowhere.
            black += g == 0;
            bright += g > 150;
            middle += g > 40 && g < 120;
        }
    // The top-left corner lies in air. The black and middle counts must each exceed a tenth of the
    // 128 * 128 = 16384 pixels.
    EXPECT_EQ(preview.GetGreen(0, 0), 0);
    EXPECT_GT(black, 128 * 128 / 10);
    EXPECT_GT(bright, 100);
    EXPECT_GT(middle, 128 * 128 / 10);
    ASSERT_TRUE(showAndWait(dialog));
    saveScreenshot("series_dialog_head");
    // There is no fixture here, so the test destroys its own dialog.
    destroyAndPump(dialog);
}
