#pragma once

#include <chrono>

#include "HubraSdkCalibrationTypes.h"
#include "HubraSdkDeviceTypes.h"
#include "HubraSdkPeerTypes.h"
#include "HubraSdkSkeletonTypes.h"
#include "HubraSdkTypes.h"

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Streams.h"

// Conversions of the per-frame stream records, glove samples, glove profiles
// and peer descriptions between the engine and the public C records. The
// conventions of SDKConversion.h apply: true when every field could be
// converted; a record conversion stops at the first field that fails and what
// it wrote before stays written.
//
// Counts taken from the engine are cut to the public arrays; counts taken from
// a public record are used as they stand, cut to the public arrays as well, so
// nothing is ever read or written past a fixed array.
//
// Free functions without state: reentrant. Callers hold the lock of the engine
// stream or profile they read.
namespace HubraLite
{
namespace SDKConversion
{
// Streams ---------------------------------------------------------------------

// Id and user-id flag, then data[type - 1] = value for every engine value of
// type 1 to 40; other types are skipped and slots without a value keep what
// they held. A null source gives false.
bool ErgonomicsDataToWrapper(const Definitions::ErgonomicsData* engine, ::ErgonomicsData& wrapper);
// Initialises the record, then converts the first (at most 32) engine entries
// in order. publishTime stays 0. A null source gives false.
bool ErgonomicsStreamToWrapper(const Definitions::ErgonomicsStream* engine, ::ErgonomicsStream& wrapper);
// Initialises the record; id, user-id flag and the total number of
// probabilities. The window of probabilities is left to the caller.
bool CopyGestureProbabilitiesToWrapper(const Definitions::GestureProbabilities& engine,
                                       ::GestureProbabilities& wrapper);
// Initialises the record; id, wrist rotation and at most 5 end points.
bool CopyExtraDataToWrapper(const Definitions::ExtraData& engine, ::ExtraDeviceData& wrapper);
// Initialises the record; id, IMU rotation and at most 5 sensor transforms.
bool CopyRawDeviceDataToWrapper(const Definitions::RawDeviceData& engine, ::RawDeviceData& wrapper);

// Glove samples ---------------------------------------------------------------

// Id, side, family, the sample's type and only that type's group, then the
// generated time. A side, family or sample type without a public value (or a
// glove without a sample) writes 0 to that field and gives false.
bool GloveToWrapper(const Definitions::Glove& engine, ::Glove& wrapper);
// Sets the glove's info from id, side (1..3, else 0) and family (else 0), then
// gives it a new sample chosen by the public family, not by rawType: Tarvi for
// families 1 to 3, Tarvi3 for 5, Lumar (sensor scales not carried) for 4 and 7
// to 10. Any other family gives false with the info already set.
bool GloveFromWrapper(const ::Glove& wrapper, Definitions::Glove& engine);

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

// Peers -------------------------------------------------------------------------

// Name (255 characters at most), address (39 at most), port, version and
// last-seen time.
bool PeerInfoToWrapper(const Definitions::PeerInfo& engine, ::InterHubraPeerInfo& wrapper);
// Texts are read up to their NUL, never past their array.
bool PeerInfoFromWrapper(const ::InterHubraPeerInfo& wrapper, Definitions::PeerInfo& engine);
} // namespace SDKConversion
} // namespace HubraLite
