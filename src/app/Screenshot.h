#pragma once

#include <wx/string.h>

#include <string>

class OSGwxCanvas;

namespace app
{
//! Width of a screenshot when the configuration holds none or no valid one.
constexpr int DEFAULT_SCREENSHOT_SIZE = 1024;
//! The largest image side rendered: what every GL 2.0 implementation with frame-buffer
//! objects can draw into.
constexpr int MAX_SCREENSHOT_SIZE = 4096;

//! A configured size: a decimal number of 1 or more, else the default.
int screenshotSize(const wxString& text);

//! Renders the canvas's current view width pixels wide (height from its aspect, both
//! clamped to MAX_SCREENSHOT_SIZE) and writes it as BMP or PNG, chosen by the path's
//! extension. The file is replaced only by a complete image: on any failure an
//! existing file stays as it was and the answer is false, with why in reason when
//! given and known (UTF-8; for the file, the path and the system's words).
bool saveScreenshot(OSGwxCanvas& canvas, int width, const wxString& path,
                    std::string* reason = nullptr);

}  // namespace app
