// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Constants of the geolocation layer, with units and sources.

#include "orbit/Wgs72.h"

namespace kestrava {

// Degree and radian factors as the geolocation code has always used them.
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kTwoPi = 6.283185307179586;

// WGS-72 equatorial radius, km: the earth model of the orbit code.
inline constexpr double kEarthRadiusKm = EarthRadiusKm;

} // namespace kestrava
