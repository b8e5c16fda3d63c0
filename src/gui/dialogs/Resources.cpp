/*
 * Finds files shipped with the program and loads pictures from them. findResourceFile tries a
 * fixed list of candidate paths in order and returns the first that exists and is readable.
 * loadBitmapResource registers the image readers, finds the file through that lookup and, when it
 * is missing or fails to decode, falls back to an art-provider bitmap.
 */
#include "gui/dialogs/Resources.h"

#include "data/document/ResourcePath.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/imagxpm.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

namespace gui
{
wxString findResourceFile(const wxString& relative)
{
    if (relative.empty()) return wxString();
    const wxString candidates[] = {
        relative,
        wxString::FromUTF8(data::getResourcePath(relative.utf8_string()).c_str()),
        wxStandardPaths::Get().GetDataDir() + wxFILE_SEP_PATH + relative,
    };
    // Earlier candidates win, so a readable file relative to the working directory hides the copy
    // in the program's or data folder.
    for (const wxString& path : candidates)
        if (wxFileName::FileExists(path) && wxFileName::IsFileReadable(path)) return path;
    return wxString();
}

void ensureImageHandlers()
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF)) wxImage::AddHandler(new wxGIFHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_XPM)) wxImage::AddHandler(new wxXPMHandler);
}

wxBitmap loadBitmapResource(const wxString& relative, const wxArtID& fallback)
{
    ensureImageHandlers();
    const wxString path = findResourceFile(relative);
    if (!path.empty())
    {
        // A damaged picture file is not worth a box: the fallback stands in.
        wxLogNull quiet;
        wxImage image;
        if (image.LoadFile(path, wxBITMAP_TYPE_ANY) && image.IsOk()) return wxBitmap(image);
    }
    if (fallback.empty()) return wxNullBitmap;
    return wxArtProvider::GetBitmap(fallback, wxART_BUTTON);
}

}  // namespace gui
