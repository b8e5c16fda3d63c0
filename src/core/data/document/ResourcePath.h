#pragma once

#include <string>

namespace data
{
//! The folder that holds the program's resources for a program started from `folder`:
//! its parent when the folder's own name contains "bin"; otherwise its grandparent when
//! the folder above it contains "bin"; otherwise the folder itself. A plain,
//! case-sensitive substring test, so both ".../bin" and ".../bin/Debug" lead to "...".
std::string programDirectoryFor(const std::string& folder);

//! The program's folder: programDirectoryFor() of the executable's folder.
//! Resources ("implants/", "icons/", "locale/", ...) lie beside it.
std::string getProgramDirectory();

//! A resource path relative to the program's folder.
std::string getResourcePath(const std::string& relative);

//! True for a plain relative file name that stays inside its folder: not empty,
//! not absolute and without a ".." component.
bool isContainedRelativePath(const std::string& name);

}  // namespace data
