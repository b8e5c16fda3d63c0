// "Make Screenshot...": the focused view rendered into an image and saved as BMP or PNG.
#include "app/Screenshot.h"

#include "app/MainFrame.h"
#include "app/StartFolders.h"

#include "base/Log.h"
#include "graph/canvas/OSGCanvas.h"
#include "gui/dialogs/Prompts.h"
#include "gui/dialogs/UserSettings.h"
#include "module/SafeFile.h"

#include <osg/Image>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <sstream>

namespace app
{
int screenshotSize(const wxString& text)
{
    long value = 0;
    // Text that is not a whole number, or is below 1, gives DEFAULT_SCREENSHOT_SIZE, and larger
    // values are capped: "9000" gives 4096 and "-5" gives 1024.
    if (!text.ToLong(&value) || value < 1) return DEFAULT_SCREENSHOT_SIZE;
    return int(std::min<long>(value, MAX_SCREENSHOT_SIZE));
}

bool saveScreenshot(OSGwxCanvas& canvas, int width, const wxString& path, std::string* reason)
{
    const std::string ext = wxFileName(path).GetExt().Lower().utf8_string();
    // The extension is checked before anything is rendered, so a wrong one costs no rendering and
    // gets a readable reason.
    if (ext != "png" && ext != "bmp")
    {
        tvk::base::logNote("Screenshot: no image format for " + path.utf8_string());
        if (reason) *reason = _("A screenshot is saved as a BMP or PNG file.").utf8_string();
        return false;
    }
    osgDB::ReaderWriter* writer = osgDB::Registry::instance()->getReaderWriterForExtension(ext);
    if (!writer) return false;

    // The height follows the view's aspect: keep it inside the size limit too.
    const wxSize client = canvas.GetClientSize();
    width = std::clamp(width, 1, MAX_SCREENSHOT_SIZE);
    // Only portrait views need this, because the height is width * y / x; e.g. a 500 x 1000 view
    // asked for 4096 becomes 4096 * 500 / 1000 = 2048 wide and 4096 high.
    if (client.x > 0 && client.y > client.x)
        width = std::max(1, std::min(width, MAX_SCREENSHOT_SIZE * client.x / client.y));

    osg::ref_ptr<osg::Image> image = new osg::Image;
    // Rendering must succeed and leave pixel data, or nothing is encoded.
    if (!canvas.renderToImage(image.get(), width, true) || !image->data()) return false;

    // The image is encoded into memory first, so an encoder failure or empty output leaves any
    // existing file untouched.
    std::ostringstream bytes;
    const osgDB::ReaderWriter::WriteResult result =
        writer->writeImage(*image, bytes, osgDB::Registry::instance()->getOptions());
    if (!result.success()) return false;
    const std::string data = bytes.str();
    if (data.empty()) return false;

    tvk::mod::CSafeFileWriter file(path.utf8_string());
    // The whole encoded buffer goes to the safe writer, and the save counts only once commit
    // succeeds; otherwise the writer's error text becomes the reason.
    if (file.getChannel() && file.getChannel()->write(data.data(), int(data.size())) &&
        file.commit())
        return true;
    if (reason) *reason = file.getError();
    return false;
}

}  // namespace app

void CMainFrame::OnMakeScreenshot(wxCommandEvent& /*event*/)
{
    // The configuration object stays alive for the whole handler, so the folder and extension
    // written at the end go into the same object that was read.
    app::CConfigFile file(app::userConfigPath());
    wxConfigBase& config = file.get();
    const wxString folder = app::startFolder(app::EFileKind::SCREENSHOT);
    const int width = app::screenshotSize(config.Read("Screenshot/Width", "1024"));
    // The height only has to be valid: the view's aspect gives the image's.
    app::screenshotSize(config.Read("Screenshot/Height", "1024"));
    const wxString prefix = config.Read("Screenshot/Prefix", "cap");
    const wxString ext = config.Read("Screenshot/Ext", "bmp");

    // Only a view canvas that holds the keyboard focus is captured; with the focus anywhere else
    // the command does nothing.
    wxWindow* focus = wxWindow::FindFocus();
    if (!focus) return;
    OSGwxCanvas* canvas = nullptr;
    for (int view = 0; view < VIEW_COUNT; ++view)
        if (getViewCanvas(view) == focus) canvas = getViewCanvas(view);
    if (!canvas) return;

    // The suggested name is the configured prefix followed by the current local time, with its
    // parts joined by underscores.
    const wxString name = prefix + wxDateTime::Now().Format(_("%Y_%m_%d_%H_%M_%S"));
    const wxString path =
        gui::chooseFile(_("Choose an output file to save screenshot..."), folder, name, ext,
                        _("BMP files (*.bmp) |*.bmp|PNG files (*.png) |*.png"), true, nullptr);
    if (path.empty()) return;

    std::string reason;
    if (!app::saveScreenshot(*canvas, width, path, &reason))
    {
        gui::messageBox(gui::withReason(_("Failed to save screenshot!"), reason), _("Error"),
                        wxOK | wxICON_ERROR, this);
        return;
    }
    // Only a folder the image went into is worth starting in again.
    const wxFileName chosen(path);
    // The folder is kept under the screenshot key, and the extension that was chosen becomes the
    // next default.
    config.Write(app::folderKey(app::EFileKind::SCREENSHOT), chosen.GetPath(wxPATH_GET_VOLUME));
    config.Write("Screenshot/Ext", chosen.GetExt());
}
