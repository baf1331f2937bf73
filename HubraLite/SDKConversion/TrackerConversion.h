#pragma once

#include "HubraSdkCalibrationTypes.h"

#include "HubraLite/Definitions/Tracker.h"

namespace Math
{
namespace CoordinateSystem
{
class Converter;
}
} // namespace Math

namespace HubraLite
{
// Trackers given by the application, as the engine keeps them.
//
// Free functions without state: reentrant, callable from any thread.
namespace SDKConversion
{
// Fills an engine tracker from the public record: the id text up to its
// terminating zero (never read past the record's buffer), the type mapped by
// TrackerTypeFromWrapper (None for a value without an engine number), and the
// position and rotation turned into engine space by the converter (taken as
// they are when the converter is null). False when the type had no engine
// value; every other field is filled all the same.
bool TrackerFromWrapper(const ::TrackerData& wrapper,
                        const ::Math::CoordinateSystem::Converter* toEngine,
                        Definitions::Tracker& engine);
} // namespace SDKConversion
} // namespace HubraLite
