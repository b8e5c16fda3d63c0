/*
 * Defines the constant 1 / (2 pi) that setSigma scales by.
 */
#include "image/GaussFilter.h"

namespace tvk::img
{
const double INV_TWO_PI = 1.0 / (2.0 * 3.14159265358979323846);
}  // namespace tvk::img
