#pragma once

// The file a print to a file goes to. The toolkit's own printer writes to the print
// data's file name; GTK's print dialog ignores that and takes its "Print to File" target
// from its own settings, which otherwise default to the working directory, the
// program's folder.

#include <wx/string.h>

#include <string>

class wxPrintData;

namespace gui
{
//! Offers path as the file of a print to a file, to either printer.
void setPrintFile(wxPrintData& data, const wxString& path);

//! The file a print with data goes to; empty when it goes to a printer.
wxString printFile(const wxPrintData& data);

//! Why path cannot be written, in the system's words ("<path>: Permission denied");
//! empty when it can. Nothing at path is changed.
std::string whyNotWritable(const wxString& path);
}  // namespace gui
