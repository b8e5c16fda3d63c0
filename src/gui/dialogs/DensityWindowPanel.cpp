/*
 * Lets the user set the density window, as a centre and a width, from two spin fields and three
 * preset buttons. Every input goes out through send to SetDensityWindowSignal, and the panel never
 * writes its own fields from it. The fields change only in objectChanged, which the storage calls
 * once the density window entry changes. On GTK, each field also gets an "input" handler, so that
 * an emptied or garbled text keeps the value already shown instead of being read as 0.
 */
#include "gui/dialogs/DensityWindowPanel.h"

#include "gui/dialogs/DialogParts.h"

#include "data/document/GlobalSignals.h"
#include "data/storage/Storage.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include <cmath>

namespace
{
//! Whether a field's text reads as a number; GTK would read an emptied or garbled one as 0.
bool readable(wxString text)
{
    // Both ends are trimmed, so " 12 " passes and "   " counts as empty. The C-locale parse is
    // tried first and then the current locale, so "1.5" and, in a comma locale, "1,5" both pass.
    // std::isfinite turns away texts that parse to an infinite or NaN value.
    text.Trim(true).Trim(false);
    // Only a written value is checked by isfinite: a failed parse returns false before it is read.
    double value = 0;
    return !text.empty() && (text.ToCDouble(&value) || text.ToDouble(&value)) &&
           std::isfinite(value);
}

#ifdef __WXGTK__
//! A function of the GTK library the toolkit already runs on; its headers are not
//! needed for three calls.
template <class F>
F gtkFunction(const char* name)
{
    // RTLD_DEFAULT searches the libraries already loaded in the process. A name that is not found
    // yields a null pointer, and every caller checks for it.
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

//! The spin button's "input" handler: an unreadable text reads as the value shown before,
//! which GTK then writes back into the field without a change to report.
int readKeepingTheValue(void* spin, double* value, void*)
{
    // Both lookups are static, so they run once per process, on the first input.
    static const auto text = gtkFunction<const char* (*)(void*)>("gtk_entry_get_text");
    static const auto shown = gtkFunction<double (*)(void*)>("gtk_spin_button_get_value");
    // Returning 0 leaves GTK to parse the text itself. This happens when a lookup failed or when
    // the text is readable, so normal typing behaves as usual.
    if (!text || !shown || readable(wxString::FromUTF8(text(spin)))) return 0;
    *value = shown(spin);
    // A nonzero return tells GTK that this handler produced the value.
    return 1;
}
#endif

//! A field emptied or garbled by the user and then left (or Return pressed) keeps its
//! value and shows it again: read as 0 it would re-window every slice.
void keepValueOnUnreadableText(wxSpinCtrl* field)
{
#ifdef __WXGTK__
    using tConnect = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);
    // The connect function is resolved once and shared by both fields.
    static const auto connect = gtkFunction<tConnect>("g_signal_connect_data");
    // Without the symbol the field is left as it is: an unreadable text then goes to GTK's own
    // parsing.
    if (connect)
        connect(field->GetHandle(), "input", reinterpret_cast<void (*)()>(&readKeepingTheValue),
                nullptr, nullptr, 0);
#else
    (void)field;
#endif
}
}  // namespace

// Allows the panel to be created by class name through the default constructor followed by Create.
wxIMPLEMENT_DYNAMIC_CLASS(CDensityWindowPanel, wxPanel);

// clang-format off
wxBEGIN_EVENT_TABLE(CDensityWindowPanel, wxPanel)
    EVT_SPINCTRL(ID_CENTER, CDensityWindowPanel::OnCenterUpdated)
    EVT_SPINCTRL(ID_WIDTH, CDensityWindowPanel::OnWidthUpdated)
    EVT_BUTTON(ID_DEFAULT, CDensityWindowPanel::OnDefaultClick)
    EVT_BUTTON(ID_FIND_OPTIMAL, CDensityWindowPanel::OnFindOptimalClick)
    EVT_BUTTON(ID_SHOW_BONES, CDensityWindowPanel::OnShowBonesClick)
wxEND_EVENT_TABLE()
    // clang-format on

    CDensityWindowPanel::CDensityWindowPanel()
{
    // Two-step creation: the storage connection exists before any control does, which is why
    // objectChanged checks its control pointers.
    Init();
}

CDensityWindowPanel::CDensityWindowPanel(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                         const wxSize& size, long style)
{
    Init();
    Create(parent, id, position, size, style);
}

void CDensityWindowPanel::Init()
{
    // From here the storage calls objectChanged whenever the density window entry changes.
    data::CDataStorage::getInstance()->connect(data::Storage::DensityWindow, this);
}

bool CDensityWindowPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                 const wxSize& size, long style)
{
    // CreateControls runs inside the side-panel helper, and its result is Create's result.
    return gui::createSidePanel(this, parent, id, position, size, style,
                                [this] { CreateControls(); });
}

void CDensityWindowPanel::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* current = new wxStaticBoxSizer(wxVERTICAL, this, _("Current Settings"));
    top->Add(current, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    wxStaticBox* currentBox = current->GetStaticBox();

    auto* centerRow = new wxBoxSizer(wxHORIZONTAL);
    current->Add(centerRow, 0, wxEXPAND);
    centerRow->Add(new wxStaticText(currentBox, wxID_STATIC, _("Center")), 0,
                   wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The field is a child of the static box, not of the panel, as the box sizer's controls are
    // placed inside the box.
    m_center = new wxSpinCtrl(currentBox, ID_CENTER, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, wxSP_ARROW_KEYS, CENTER_MIN, CENTER_MAX,
                              data::DEFAULT_DENSITY_WINDOW.centre);
    m_center->SetToolTip(_("Changes center of the density window."));
    centerRow->Add(m_center, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* widthRow = new wxBoxSizer(wxHORIZONTAL);
    current->Add(widthRow, 0, wxEXPAND);
    widthRow->Add(new wxStaticText(currentBox, wxID_STATIC, _("Width")), 0,
                  wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_width =
        new wxSpinCtrl(currentBox, ID_WIDTH, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxSP_ARROW_KEYS, WIDTH_MIN, WIDTH_MAX, data::DEFAULT_DENSITY_WINDOW.width);
    m_width->SetToolTip(_("Affects width of the density window."));
    widthRow->Add(m_width, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* predefined = new wxStaticBoxSizer(wxVERTICAL, this, _("Predefined Windows"));
    top->Add(predefined, 0, wxEXPAND | wxALL, 5);
    wxStaticBox* predefinedBox = predefined->GetStaticBox();
    struct SButton
    {
        int id;
        wxString label;
        wxString tip;
    };
    const SButton buttons[] = {
        {ID_DEFAULT, _("Default"), _("Sets the default density window.")},
        {ID_FIND_OPTIMAL, _("Find Optimal"),
         _("Calculates optimal density window with respect to concrete data.")},
        {ID_SHOW_BONES, _("Show Bones"),
         _("Sets the density window so that bones will be highlighted.")},
    };
    // Each button's id routes its clicks through the event table to the matching handler.
    for (const SButton& b : buttons)
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        predefined->Add(row, 0, wxEXPAND);
        auto* button = new wxButton(predefinedBox, b.id, b.label);
        button->SetToolTip(b.tip);
        row->Add(button, 1, wxALL, 5);
    }

    // Installed after creation, since the handler attaches to the control's native handle.
    keepValueOnUnreadableText(m_center);
    keepValueOnUnreadableText(m_width);

    // Until entry 10 first changes the controls show the program's starting window.
    m_center->SetRange(CENTER_MIN, CENTER_MAX);
    m_center->SetValue(data::DEFAULT_DENSITY_WINDOW.centre);
    m_width->SetRange(WIDTH_MIN, WIDTH_MAX);
    m_width->SetValue(data::DEFAULT_DENSITY_WINDOW.width);
}

void CDensityWindowPanel::objectChanged(data::CDensityWindow* window)
{
    // Updates may arrive before CreateControls has run, and a null window carries nothing to show.
    if (!window || !m_center || !m_width) return;
    // Setting a value from the program raises no spin event: nothing is sent back.
    m_center->SetValue(window->getWindow().centre);
    m_width->SetValue(window->getWindow().width);
}

void CDensityWindowPanel::send(int centre, int width)
{
    // The only way out for every change. The fields show the outcome only when objectChanged
    // reports the stored window, which may have been clamped.
    SetDensityWindowSignal::getInstance()->invoke(centre, width);
}

void CDensityWindowPanel::OnCenterUpdated(wxSpinEvent& event)
{
    // The event carries the field's new value, and the other half is read from its control. Moving
    // the centre to 400 while the width shows 2000 sends (400, 2000).
    send(event.GetPosition(), m_width->GetValue());
}

void CDensityWindowPanel::OnWidthUpdated(wxSpinEvent& event)
{
    send(m_center->GetValue(), event.GetPosition());
}

void CDensityWindowPanel::OnDefaultClick(wxCommandEvent&)
{
    send(data::DEFAULT_DENSITY_WINDOW.centre, data::DEFAULT_DENSITY_WINDOW.width);
}

void CDensityWindowPanel::OnFindOptimalClick(wxCommandEvent&)
{
    // The estimate is sent like any other request, and the fields show it only once it is stored.
    const data::SDensityWindow window = EstimateDensityWindowSignal::getInstance()->invoke();
    send(window.centre, window.width);
}

void CDensityWindowPanel::OnShowBonesClick(wxCommandEvent&)
{
    send(data::BONE_DENSITY_WINDOW.centre, data::BONE_DENSITY_WINDOW.width);
}
