#pragma once

#include "HubraSdkTypes.h"

namespace KalvoSDK
{
// The packed timestamps of the public records, as the engine packs them.
// Thread safety: pure functions.

// The calendar fields of a packed timestamp.
KalvoTimestampInfo UnpackTimestamp(KalvoTimestamp timestamp) noexcept;

// The fields packed; a field beyond its range is saturated and outOfRange set.
KalvoTimestamp PackTimestamp(const KalvoTimestampInfo& info, bool& outOfRange) noexcept;
} // namespace KalvoSDK
