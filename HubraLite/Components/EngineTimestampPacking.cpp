// The packing of the public timestamps, done by the engine's own timestamp
// type so that both always agree.
#include "SDKBase/TimestampPacking.h"

#include "HubraLite/Definitions/Timestamp.h"

namespace KalvoSDK
{
KalvoTimestampInfo UnpackTimestamp(KalvoTimestamp timestamp) noexcept
{
    const HubraLite::Definitions::TimestampInfo info =
        HubraLite::Definitions::Timestamp(timestamp.time).ToTimestampInfo();
    // Value-initialised, so a field that is not assigned below would read as zero.
    KalvoTimestampInfo record{};
    record.fraction = info.GetFraction();
    record.second = info.GetSecond();
    record.minute = info.GetMinute();
    record.hour = info.GetHour();
    record.day = info.GetDay();
    record.month = info.GetMonth();
    record.year = info.GetYear();
    record.timecode = info.GetTimecode();
    return record;
}

KalvoTimestamp PackTimestamp(const KalvoTimestampInfo& info, bool& outOfRange) noexcept
{
    // The arguments go by position, from the fraction up to the year with the timecode last, so
    // their order must match the constructor's.
    HubraLite::Definitions::TimestampInfo engine(info.fraction, info.second, info.minute, info.hour, info.day,
                                                 info.month, info.year, info.timecode);
    // Cleared before the call, so the caller reads a defined value even if ToTimestamp leaves the
    // flag untouched.
    outOfRange = false;
    return KalvoTimestamp{engine.ToTimestamp(&outOfRange).GetTime()};
}
} // namespace KalvoSDK
