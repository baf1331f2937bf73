#pragma once

#include "HubraSdkTypes.h"

namespace HubraLite
{
// Numbers of the public records that the application hands in.

// True when every component is a finite number (no NaN, no infinity).
bool IsFinite(const KalvoVec3& value);
bool IsFinite(const KalvoQuaternion& value);
} // namespace HubraLite
