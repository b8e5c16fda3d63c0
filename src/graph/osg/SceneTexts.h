#pragma once

#include <string>

namespace scene
{
//! A text the views show (UTF-8) in the interface language: the program's
//! translation catalogue, which finds the texts passed here by this name.
//! Defined with the canvas, the part of the scene tier that talks to wx.
std::string sceneText(const char* text);

}  // namespace scene
