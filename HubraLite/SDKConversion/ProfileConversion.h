#pragma once

#include <chrono>

#include "HubraSdkCalibrationTypes.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Side.h"

// Conversions of the glove profiles between the engine and the public C
// records, one group of functions per glove line. The conventions of
// SDKConversion.h apply: true when every field could be converted; a record
// conversion stops at the first field that fails and what it wrote before
// stays written.
//
// Counts taken from the engine are cut to the public arrays; counts taken from
// a public record are used as they stand, cut to the public arrays as well, so
// nothing is ever read or written past a fixed array.
//
// Free functions without state: reentrant. Callers hold the lock of the
// profile they read.
namespace HubraLite
{
namespace SDKConversion
{
// Glove profiles, engine to public ---------------------------------------------

// Side, profile type (an unknown type logs an error), creation time, then the
// group of the profile's type. Type 0, a null profile, or a profile whose class
// does not match its type give false.
bool GloveProfileToWrapper(const Definitions::Calibration::GloveProfile* engine, ::GloveProfile& wrapper);
bool VeldraProfileToWrapper(const Definitions::Calibration::Veldra::Profile* engine, ::VeldraProfile& wrapper);
// More than 3 proportions give false.
bool VeldraFingerProfileToWrapper(const Definitions::Calibration::Veldra::FingerProfile* engine,
                                  ::VeldraFingerProfile& wrapper);
// More than 50 points give false after the centre was written. A point
// without a normal gets the zero normal.
bool VeldraFingerCurveToWrapper(const Definitions::Calibration::Veldra::FingerCurve* engine,
                                ::VeldraFingerCurve& wrapper);
bool VeldraThumbProfileToWrapper(const Definitions::Calibration::Veldra::ThumbProfile* engine,
                                 ::VeldraThumbProfile& wrapper);
bool VeldraProProfileToWrapper(const Definitions::Calibration::VeldraPro::Profile* engine,
                               ::VeldraProProfile& wrapper);
bool VeldraProFingerProfileToWrapper(const Definitions::Calibration::VeldraPro::FingerProfile* engine,
                                     ::VeldraProFingerProfile& wrapper);
bool VeldraProThumbProfileToWrapper(const Definitions::Calibration::VeldraPro::ThumbProfile* engine,
                                    ::VeldraProThumbProfile& wrapper);

// Glove profiles, public to engine ---------------------------------------------
//
// Each builds new engine objects and, on success only, stores the new object
// through the out-pointer; the caller owns it from then on. On failure nothing
// is stored and everything built so far is released. A null out-pointer gives
// false.

// Side must be 1, 2 or 3. Type 1 builds a Veldra, type 2 a VeldraPro profile;
// type 0 gives false, any other type gives false and logs an error.
bool GloveProfileFromWrapper(const ::GloveProfile& wrapper, Definitions::Calibration::GloveProfile** engine);
bool VeldraProfileFromWrapper(const ::VeldraProfile& wrapper,
                              std::chrono::system_clock::time_point initTimestamp,
                              Definitions::Side side,
                              Definitions::Calibration::Veldra::Profile** engine);
bool VeldraFingerCurveFromWrapper(const ::VeldraFingerCurve& wrapper,
                                  Definitions::Calibration::Veldra::FingerCurve** engine);
bool VeldraFingerProfileFromWrapper(const ::VeldraFingerProfile& wrapper,
                                    Definitions::Calibration::Veldra::FingerProfile** engine);
bool VeldraThumbProfileFromWrapper(const ::VeldraThumbProfile& wrapper,
                                   Definitions::Calibration::Veldra::ThumbProfile** engine);
bool VeldraProProfileFromWrapper(const ::VeldraProProfile& wrapper,
                                 std::chrono::system_clock::time_point initTimestamp,
                                 Definitions::Side side,
                                 Definitions::Calibration::VeldraPro::Profile** engine);
bool VeldraProFingerProfileFromWrapper(const ::VeldraProFingerProfile& wrapper,
                                       Definitions::Calibration::VeldraPro::FingerProfile** engine);
bool VeldraProThumbProfileFromWrapper(const ::VeldraProThumbProfile& wrapper,
                                      Definitions::Calibration::VeldraPro::ThumbProfile** engine);
} // namespace SDKConversion
} // namespace HubraLite
