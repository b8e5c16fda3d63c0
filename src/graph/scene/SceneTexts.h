#pragma once

#include <string>

namespace scene
{
//! A text the views show (UTF-8) in the interface language: the program's
//! translation catalogue, which finds the texts passed here by this name.
std::string sceneText(const char* text);

//! Marks a text for the catalogue that is kept untranslated and translated where it
//! is shown (the renderer's failure messages).
constexpr const char* sceneTextMark(const char* text) { return text; }

//! Translates a text for sceneText(); the canvas, the part of the scene tiers that
//! knows the toolkit's catalogue, sets it. Without one the text stays as written.
using tSceneTextTranslator = std::string (*)(const char* text);
void setSceneTextTranslator(tSceneTextTranslator translator);

}  // namespace scene
