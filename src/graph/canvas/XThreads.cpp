/*
 * Wraps XInitThreads, returning true when Xlib reports success (nonzero).
 */
#include "graph/canvas/XThreads.h"

#include <X11/Xlib.h>

namespace scene
{
bool initXThreads() { return XInitThreads() != 0; }

}  // namespace scene
