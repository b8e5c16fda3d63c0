#include "gui/dialogs/PrintFile.h"

#include <wx/cmndata.h>
#include <wx/filename.h>
#include <wx/print.h>
#if defined(__WXGTK__) && wxUSE_GTKPRINT
#include <wx/gtk/print.h>

#include <dlfcn.h>
#endif

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace gui
{
namespace
{
#if defined(__WXGTK__) && wxUSE_GTKPRINT
// The settings key of GTK's file printer.
constexpr const char* OUTPUT_URI = "output-uri";

//! GTK's settings behind data; null when the printing is not GTK's.
GtkPrintSettings* gtkSettings(const wxPrintData& data)
{
    auto* native = dynamic_cast<wxGtkPrintNativeData*>(data.GetNativeData());
    return native ? native->GetPrintConfig() : nullptr;
}

//! A function of the GTK library the toolkit already runs on; its headers are not
//! needed for two calls.
template <class F>
F gtkFunction(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}
#endif
}  // namespace

void setPrintFile(wxPrintData& data, const wxString& path)
{
    data.SetFilename(path);
#if defined(__WXGTK__) && wxUSE_GTKPRINT
    using FSet = void (*)(GtkPrintSettings*, const char*, const char*);
    GtkPrintSettings* settings = gtkSettings(data);
    const auto set = gtkFunction<FSet>("gtk_print_settings_set");
    if (!settings || !set) return;
    set(settings, OUTPUT_URI, wxFileName::FileNameToURL(wxFileName(path)).utf8_str());
#endif
}

wxString printFile(const wxPrintData& data)
{
    // The toolkit's own printer, whatever settings it carries for GTK's.
    if (data.GetPrintMode() == wxPRINT_MODE_FILE) return data.GetFilename();
#if defined(__WXGTK__) && wxUSE_GTKPRINT
    // GTK's dialog names its file printer's target here, and only for that printer.
    using FGet = const char* (*)(GtkPrintSettings*, const char*);
    if (GtkPrintSettings* settings = gtkSettings(data))
    {
        const auto get = gtkFunction<FGet>("gtk_print_settings_get");
        const char* uri = get ? get(settings, OUTPUT_URI) : nullptr;
        return uri ? wxFileName::URLToFileName(wxString::FromUTF8(uri)).GetFullPath() : wxString();
    }
#endif
    return wxString();
}

std::string whyNotWritable(const wxString& path)
{
    const std::string name(path.fn_str());
    // A file that is not there is made and taken away again; one that is, is opened to
    // append, which changes nothing.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
    {
        ::close(fd);
        ::unlink(name.c_str());
        return {};
    }
    if (errno == EEXIST) fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0)
    {
        ::close(fd);
        return {};
    }
    return path.utf8_string() + ": " + std::strerror(errno);
}
}  // namespace gui
