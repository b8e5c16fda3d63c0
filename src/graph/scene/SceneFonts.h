#pragma once

#include <string>

namespace scene
{
//! The path of a font shipped beside the program ("fonts/Vera.ttf"): relative to the
//! working directory first (start-up makes the program's folder the working
//! directory), then in the program's folder, then on the scene library's data path.
//! The name itself when none holds it,
//! so the text library falls back to its own font with a warning.
std::string findFontFile(const std::string& relative);

//! Font of the information box and the ruler.
constexpr const char* WIDGET_FONT = "fonts/Vera.ttf";

}  // namespace scene
