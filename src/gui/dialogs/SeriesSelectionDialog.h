#pragma once

#include "base/SharedPtr.h"
#include "data/dicom/Series.h"
#include "data/volume/SeriesImport.h"

#include <wx/dialog.h>
#include <wx/image.h>

class wxListCtrl;
class wxListEvent;

namespace tvk::img
{
class CDicomSlice;
}

//! The import's choice of one scanned DICOM series: one row per series with a preview of
//! its middle image, the patient, a date line and the image dimensions (or, for a series
//! too large to be loaded, its sizes and the limit). Only the preview image of each
//! series is read here; the caller loads the chosen series.
class CSeriesSelectionDialog : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS(CSeriesSelectionDialog);
    wxDECLARE_EVENT_TABLE();

public:
    enum
    {
        ID_SERIES_DIALOG = 11000,
        ID_LOAD = 11001,
        ID_CANCEL = 11002,
        ID_LIST = 11003
    };

    //! Side of the square previews, pixels.
    static constexpr int PREVIEW_SIZE = 128;

    CSeriesSelectionDialog();
    CSeriesSelectionDialog(wxWindow* parent, wxWindowID id = ID_SERIES_DIALOG,
                           const wxString& title = wxEmptyString,
                           const wxPoint& position = wxDefaultPosition,
                           const wxSize& size = wxSize(400, 300),
                           long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX |
                                        wxMAXIMIZE_BOX | wxRESIZE_BORDER);
    ~CSeriesSelectionDialog() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_SERIES_DIALOG,
                const wxString& title = wxEmptyString, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX |
                             wxMAXIMIZE_BOX | wxRESIZE_BORDER);
    void CreateControls();

    //! Holds the series set and lists it; a series whose middle file cannot be read gets
    //! no row. False, with nothing changed, for a null set or before the controls exist.
    bool fillList(data::CSeries* series);

    //! Index of the chosen series in the set; -1 after Cancel.
    int getSelectedSeries() const { return m_chosen; }

    wxListCtrl* getList() const { return m_list; }

    //! "icons/tick.png" and "icons/delete.png"; the null bitmap for other names.
    static wxBitmap GetBitmapResource(const wxString& name);

    //! The image column of a series over the bounds every volume keeps: its sizes
    //! and the limit.
    static wxString tooLargeRow(const data::CSeriesImport::SSeriesSize& size);
    //! The box that refuses such a series: its sizes, its voxels and the limit.
    static wxString tooLargeMessage(const data::CSeriesImport::SSeriesSize& size);

    //! The preview of a slice: smoothed, stretched to the square and coloured through the
    //! density window 500 / 2000. Fills the slice's margin.
    static wxImage makePreview(tvk::img::CDicomSlice& slice);

private:
    void init();
    void addSeriesRow(int index, int row, tvk::img::CDicomSlice& slice);
    void fitColumns();

    void OnClose(wxCloseEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnLoad(wxCommandEvent& event);
    void OnListItemSelected(wxListEvent& event);
    void OnListItemActivated(wxListEvent& event);

    wxListCtrl* m_list = nullptr;
    int m_chosen = -1;
    tvk::base::CSharedPtr<data::CSeries> m_series;
};
