#pragma once

// The marker lives with the base layer, below the images that carry it.
#include "base/Serializable.h"
