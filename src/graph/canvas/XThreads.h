#pragma once

namespace scene
{
//! Makes Xlib safe for the viewers' cull-and-draw threads. Call it first thing in
//! main(), before the toolkit opens the display; true when Xlib took it. Without
//! it a canvas asked for the multi-threaded frame mode stays single-threaded.
bool initXThreads();

}  // namespace scene
