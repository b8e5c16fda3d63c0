#pragma once

#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/string.h>

namespace gui
{
//! Finds a file shipped beside the program ("icons/tick.png", "doc/help.html"): relative
//! to the working directory first (start-up makes the program's folder the working
//! directory), then in the program's folder, then in the application's data folder.
//! Empty when none of them holds a readable file.
wxString findResourceFile(const wxString& relative);

//! Registers the picture readers the program's files use (PNG, JPEG, GIF, XPM; BMP is
//! built in) unless they are there already.
void ensureImageHandlers();

//! Loads a picture shipped with the program; when the file is missing or unreadable the
//! art provider's picture `fallback` is given instead (none for an empty id), so a
//! dialog stays usable without its icons.
wxBitmap loadBitmapResource(const wxString& relative, const wxArtID& fallback = wxArtID());

}  // namespace gui
