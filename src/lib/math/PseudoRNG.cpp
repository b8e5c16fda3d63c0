/*
 * Defines the base generator's virtual destructor out of line, as defaulted.
 */
#include "math/PseudoRNG.h"

namespace tvk::math
{
CPseudoRNG::~CPseudoRNG() = default;

}  // namespace tvk::math
