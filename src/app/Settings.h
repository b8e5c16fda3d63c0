#pragma once

#include "base/Singleton.h"

#include <cstdint>

namespace app
{
//! The numeric parameters of the filtering and verification tasks. Fixed after
//! construction; the unnamed members keep their places for the stored record.
class CSettings : public tvk::base::CSingleton<CSettings, 1024>
{
public:
    CSettings() = default;

    double verifyMinDistance = 2.0;         //!< minimal gap between two implants, mm
    double verifyMaxAngle = 0.31415926;     //!< maximal angle between neighbours, rad
    double verifyNeighbourDistance = 10.0;  //!< implants closer than this are neighbours, mm
    double reserved4 = 0.2;
    double reserved5 = 20.0;
    double filterKappa = 150.0;         //!< anisotropic diffusion parameter
    std::int32_t filterIterations = 5;  //!< anisotropic diffusion iterations
    std::int16_t reserved8 = 7000;
    double reserved9 = 0.6073;
    double reserved10 = 0.1;
};

}  // namespace app
