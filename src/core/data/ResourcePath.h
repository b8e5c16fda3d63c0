#pragma once

#include <string>

namespace data
{
//! The program's folder: the executable's folder, or its parent when that
//! folder's name contains "bin". Resources ("implants/", "icons/", ...) lie beside it.
std::string getProgramDirectory();

//! A resource path relative to the program's folder.
std::string getResourcePath(const std::string& relative);

//! True for a plain relative file name that stays inside its folder: not empty,
//! not absolute and without a ".." component.
bool isContainedRelativePath(const std::string& name);

} // namespace data
