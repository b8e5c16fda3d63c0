#pragma once

// What the shell's tests share: the build tree with the program and its resources,
// private standard folders (no test touches the real home or /etc), and scratch folders.

#include <wx/string.h>

#include <string>

namespace scene
{
class CAppMode;
}

namespace app::test
{
//! The build tree: bin/ostrada beside icons/, locale/, fonts/ ...
std::string buildRoot();
//! The program's executable in the build tree.
std::string executable();
//! A new empty folder under the test's scratch folder.
std::string scratchFolder(const std::string& name);
//! Writes text to a file, replacing it.
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
//! The program's mode switch.
scene::CAppMode* appMode();
//! The plug-in folder beside the program.
std::string programPlugins();
//! The per-user data folder every test of this process uses.
std::string userFolder();

}  // namespace app::test
