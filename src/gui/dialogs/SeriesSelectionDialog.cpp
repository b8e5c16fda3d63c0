/*
 * Lists the DICOM series of a set so the user can pick one to load. fillList keeps the set, asks
 * each series for its middle slice and, through addSeriesRow, writes one row per readable series:
 * a smoothed preview, the patient, a date line and a dimension line. Each row's item data holds
 * the series index, so skipped series do not shift the answer. Selection keeps m_chosen current;
 * Load and a double click end the dialog with 1; Cancel, Esc and closing set -1 and end it with 0.
 */
#include "gui/dialogs/SeriesSelectionDialog.h"

#include "data/coloring/DensityWindowEntry.h"
#include "gui/dialogs/DialogParts.h"
#include "gui/dialogs/Resources.h"
#include "image/Bounds.h"
#include "image/DicomSlice.h"
#include "image/GaussFilter.h"

#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(CSeriesSelectionDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(CSeriesSelectionDialog, wxDialog)
    EVT_CLOSE(CSeriesSelectionDialog::OnClose)
    EVT_LIST_ITEM_SELECTED(CSeriesSelectionDialog::ID_LIST, CSeriesSelectionDialog::OnListItemSelected)
    EVT_LIST_ITEM_ACTIVATED(CSeriesSelectionDialog::ID_LIST, CSeriesSelectionDialog::OnListItemActivated)
    EVT_BUTTON(CSeriesSelectionDialog::ID_LOAD, CSeriesSelectionDialog::OnLoad)
    EVT_BUTTON(CSeriesSelectionDialog::ID_CANCEL, CSeriesSelectionDialog::OnCancel)
wxEND_EVENT_TABLE();
// clang-format on

namespace
{
// The slice's texts come as UTF-8 bytes; converting them this way keeps non-ASCII patient names
// intact.
wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

//! The texts joined by ", ", empty ones left out.
wxString joinNonEmpty(std::initializer_list<wxString> parts)
{
    wxString line;
    for (const wxString& part : parts)
    {
        if (part.empty()) continue;
        if (!line.empty()) line += ", ";
        line += part;
    }
    return line;
}

//! A count in groups of three digits: the program runs without a C library locale, so
//! the groups are kept apart by no-break spaces, readable in every language.
wxString voxelCount(std::int64_t n)
{
    // Spaces go before every digit that starts a group of three counted from the right. For
    // 1234567 there are 7 digits: i=1 leaves 6 and i=4 leaves 3, so the result is "1 234 567".
    const wxString digits = wxString::Format("%lld", static_cast<long long>(n));
    wxString grouped;
    for (size_t i = 0; i < digits.length(); ++i)
    {
        if (i > 0 && (digits.length() - i) % 3 == 0) grouped += wxUniChar(0xA0);
        grouped += digits[i];
    }
    return grouped;
}

// An opaque white square with an alpha channel, used as the placeholder and as the background of a
// preview.
wxImage whiteSquare(int side)
{
    wxImage image(side, side);
    image.SetRGB(wxRect(0, 0, side, side), 255, 255, 255);
    image.InitAlpha();
    // Every alpha byte is set to 255 so the whole square is opaque.
    std::fill_n(image.GetAlpha(), side * side, static_cast<unsigned char>(255));
    return image;
}
}  // namespace

CSeriesSelectionDialog::CSeriesSelectionDialog() { init(); }

CSeriesSelectionDialog::CSeriesSelectionDialog(wxWindow* parent, wxWindowID id,
                                               const wxString& title, const wxPoint& position,
                                               const wxSize& size, long style)
{
    init();
    Create(parent, id, title, position, size, style);
}

CSeriesSelectionDialog::~CSeriesSelectionDialog() = default;

void CSeriesSelectionDialog::init()
{
    m_list = nullptr;
    // Nothing is chosen until fillList or a selection sets it.
    m_chosen = -1;
    // Holds an empty set until fillList replaces it with the caller's set.
    m_series = new data::CSeries;
}

bool CSeriesSelectionDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                                    const wxPoint& position, const wxSize& size, long style)
{
    // The shared helper creates the window; CreateControls is passed in as a callback so it runs
    // as part of that creation.
    return gui::createDialog(this, parent, id, title, position, size, style,
                             [this] { CreateControls(); });
}

void CSeriesSelectionDialog::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* listRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(listRow, 1, wxEXPAND | wxALL, 0);
    m_list = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(580, 400),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES);
    m_list->SetToolTip(_("List of all available DICOM series."));
    listRow->Add(m_list, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 0);
    gui::addBitmapButton(this, buttons, ID_LOAD, GetBitmapResource("icons/tick.png"),
                         _("Load the currently selected series..."));
    gui::addBitmapButton(this, buttons, ID_CANCEL, GetBitmapResource("icons/delete.png"),
                         _("Cancel the dataset loading..."));
    // Esc cancels as the button does (the dialog has no standard Cancel button).
    SetEscapeId(ID_CANCEL);
}

wxBitmap CSeriesSelectionDialog::GetBitmapResource(const wxString& name)
{
    // Each icon falls back to a stock art bitmap of the same meaning.
    if (name == "icons/tick.png") return gui::loadBitmapResource(name, wxART_TICK_MARK);
    if (name == "icons/delete.png") return gui::loadBitmapResource(name, wxART_CROSS_MARK);
    return wxNullBitmap;
}

bool CSeriesSelectionDialog::fillList(data::CSeries* series)
{
    if (!series || !m_list) return false;
    m_series = series;

    // Freeze holds back repainting while every row is rebuilt; Thaw at the end repaints once.
    m_list->Freeze();
    m_list->ClearAll();
    auto* small = new wxImageList(PREVIEW_SIZE, PREVIEW_SIZE, false, 1);
    auto* normal = new wxImageList(PREVIEW_SIZE, PREVIEW_SIZE, false, 1);
    // AssignImageList gives both lists to the control, which deletes them, so they are not freed
    // here.
    m_list->AssignImageList(small, wxIMAGE_LIST_SMALL);
    m_list->AssignImageList(normal, wxIMAGE_LIST_NORMAL);

    m_list->InsertColumn(0, _("Preview"), wxLIST_FORMAT_CENTRE, 135);
    m_list->InsertColumn(1, _("Patient Name"), wxLIST_FORMAT_CENTRE, 180);
    m_list->InsertColumn(2, _("Series Date"), wxLIST_FORMAT_CENTRE, 100);
    m_list->InsertColumn(3, _("Image Data"), wxLIST_FORMAT_CENTRE, 140);

    // The placeholder is image 0 in both lists, added before any preview. Every row starts with
    // it, and the two lists then grow in step so their indices match.
    const wxBitmap placeholder(whiteSquare(PREVIEW_SIZE));
    small->Add(placeholder);
    normal->Add(placeholder);

    int row = 0;
    for (int i = 0; i < m_series->getNumOfSeries(); ++i)
    {
        const data::CSerieInfo* info = m_series->getSerie(i);
        if (!info) continue;
        tvk::img::CDicomSlice slice;
        // Only the middle file is read. A series that has no info or whose middle slice fails gets
        // no row, and row stops counting up for it.
        if (!info->loadSlice(info->getNumOfFiles() / 2, slice, true)) continue;
        addSeriesRow(i, row++, slice);
    }

    // The first row may hold any series index; for example, if series 0 fails, row 0 holds series
    // 1. With no rows, m_chosen becomes 0.
    m_chosen = m_list->GetItemCount() > 0 ? static_cast<int>(m_list->GetItemData(0)) : 0;
    if (m_list->GetItemCount() > 0)
    {
        m_list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_list->EnsureVisible(0);
    }
    fitColumns();
    m_list->Thaw();
    return true;
}

// Column 0 keeps its fixed preview width. The others are fitted to their text but never made
// narrower than their first width. The scrollbar width and 8 pixels are added, and the dialog is
// capped at 90% of the screen: on a 1920-pixel display that is 1728. The minimum size only ever
// grows, and the dialog is refitted and centred again.
void CSeriesSelectionDialog::fitColumns()
{
    // The date and image lines are longer than the columns' first widths: widen the
    // columns to their texts and the dialog with them, as far as the screen allows.
    int total = 0;
    for (int column = 0; column < m_list->GetColumnCount(); ++column)
    {
        const int first = m_list->GetColumnWidth(column);
        if (column > 0 && m_list->GetItemCount() > 0)
        {
            m_list->SetColumnWidth(column, wxLIST_AUTOSIZE);
            if (m_list->GetColumnWidth(column) < first) m_list->SetColumnWidth(column, first);
        }
        total += m_list->GetColumnWidth(column);
    }
    const int screen = wxGetDisplaySize().x * 9 / 10;
    const int width = std::min(screen, total + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) + 8);
    if (width > m_list->GetMinSize().x)
    {
        m_list->SetMinSize(wxSize(width, m_list->GetMinSize().y));
        if (GetSizer()) GetSizer()->SetSizeHints(this);
        Centre(wxBOTH);
    }
}

void CSeriesSelectionDialog::addSeriesRow(int index, int row, tvk::img::CDicomSlice& slice)
{
    // The row is inserted with placeholder image 0; SetItemColumnImage later points column 0 at
    // the preview.
    m_list->InsertItem(row, wxEmptyString, 0);
    // The item data keeps the series index, because rows and series differ once a series has been
    // skipped.
    m_list->SetItemData(row, index);
    m_list->SetItem(row, 1, fromUtf8(slice.getPatientName()));
    m_list->SetItem(row, 2,
                    joinNonEmpty({fromUtf8(slice.getCreationDate()), fromUtf8(slice.getModality()),
                                  fromUtf8(slice.getScanOptions())}));
    const data::CSerieInfo* info = m_series->getSerie(index);
    const data::CSeriesImport::SSeriesSize size = data::CSeriesImport::seriesSize(*info, slice);
    // A series within the bounds shows its sizes zero-padded to three digits ("%.3d" turns 64 into
    // "064") and its spacing in mm. A larger series shows tooLargeRow instead.
    const wxString dimensions =
        size.fitsBounds()
            ? wxString::Format(_("%.3d x %.3d x %.3d voxels, %.2f x %.2f x %.2f mm"), size.x,
                               size.y, size.z, slice.getDX(), slice.getDY(), slice.getThickness())
            : tooLargeRow(size);
    m_list->SetItem(row, 3, joinNonEmpty({dimensions, fromUtf8(slice.getImageType())}));

    const wxBitmap preview(makePreview(slice));
    // The preview is added to both lists so their indices stay equal; the index from the normal
    // list is used for the row.
    m_list->GetImageList(wxIMAGE_LIST_SMALL)->Add(preview);
    const int image = m_list->GetImageList(wxIMAGE_LIST_NORMAL)->Add(preview);
    m_list->SetItemColumnImage(row, 0, image);
}

wxString CSeriesSelectionDialog::tooLargeRow(const data::CSeriesImport::SSeriesSize& size)
{
    return wxString::Format(_("too large: %d x %d x %d voxels, limit %s voxels with margins"),
                            size.x, size.y, size.z, voxelCount(tvk::img::SBounds::MAX_VOXELS));
}

wxString CSeriesSelectionDialog::tooLargeMessage(const data::CSeriesImport::SSeriesSize& size)
{
    return wxString::Format(_("The DICOM series is too large to be loaded: its %d x %d x %d "
                              "voxels make %s voxels with the margins kept around a volume, "
                              "and at most %s fit."),
                            size.x, size.y, size.z, voxelCount(size.voxelsWithMargin()),
                            voxelCount(tvk::img::SBounds::MAX_VOXELS));
}

wxImage CSeriesSelectionDialog::makePreview(tvk::img::CDicomSlice& slice)
{
    wxImage preview = whiteSquare(PREVIEW_SIZE);
    const int w = slice.getXSize();
    const int h = slice.getYSize();
    // An empty slice keeps the plain white square.
    if (w <= 0 || h <= 0) return preview;

    using tImage = tvk::img::CSlice::tImage;
    tImage smoothed(w, h, slice.getMargin());
    // The margin is filled by mirroring before the 7-wide filter runs, so the filter reads
    // real-looking values at the image edges.
    slice.mirrorMargin();
    tvk::img::CGaussFilter<tImage> gauss(7, 1.2);
    // If filtering fails, the unsmoothed slice is shown instead.
    if (!gauss.apply(slice, smoothed)) smoothed.copyFrom(slice);

    const data::CDensityWindow window(data::SDensityWindow{500, 2000});
    unsigned char* rgb = preview.GetData();
    for (int j = 0; j < PREVIEW_SIZE; ++j)
    {
        // Nearest-neighbour sampling: row j maps to the rounded j*(h-1)/128. For h=512 and j=127
        // this is 507.0 plus 0.5, giving row 507.
        const int y = static_cast<int>(j * (h - 1) / double(PREVIEW_SIZE) + 0.5);
        for (int k = 0; k < PREVIEW_SIZE; ++k)
        {
            const int x = static_cast<int>(k * (w - 1) / double(PREVIEW_SIZE) + 0.5);
            const data::CColor4ub& c = window.getColor(smoothed.get(x, y));
            // The image data is packed RGB, 3 bytes per pixel, one row after another.
            unsigned char* p = rgb + 3 * (j * PREVIEW_SIZE + k);
            // Pure red is kept off the previews.
            p[0] = c.r == 255 ? 254 : c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return preview;
}

void CSeriesSelectionDialog::OnClose(wxCloseEvent&)
{
    // Closing counts as Cancel, so the caller reads -1.
    m_chosen = -1;
    gui::endDialog(this, 0);
}

void CSeriesSelectionDialog::OnCancel(wxCommandEvent&)
{
    m_chosen = -1;
    gui::endDialog(this, 0);
}

// Load keeps the current m_chosen, which is the last selected series or the first row's series.
void CSeriesSelectionDialog::OnLoad(wxCommandEvent&) { gui::endDialog(this, 1); }

void CSeriesSelectionDialog::OnListItemSelected(wxListEvent& event)
{
    m_chosen = static_cast<int>(m_list->GetItemData(event.GetIndex()));
}

void CSeriesSelectionDialog::OnListItemActivated(wxListEvent& event)
{
    const long row = event.GetIndex();
    // An activation event with no valid row is ignored.
    if (row < 0 || row >= m_list->GetItemCount()) return;
    m_list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    m_chosen = static_cast<int>(m_list->GetItemData(row));
    gui::endDialog(this, 1);
}
