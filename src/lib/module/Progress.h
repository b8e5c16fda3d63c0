#pragma once

// The progress base lives with the base layer, below the filters that report through it.
#include "base/Progress.h"
