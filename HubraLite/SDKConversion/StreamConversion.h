#pragma once

#include <chrono>

#include "HubraSdkDeviceTypes.h"
#include "HubraSdkPeerTypes.h"
#include "HubraSdkSkeletonTypes.h"
#include "HubraSdkTypes.h"

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/PeerInfo.h"
#include "HubraLite/Definitions/Side.h"
#include "HubraLite/Definitions/Streams.h"

// Conversions of the per-frame stream records, glove samples and peer
// descriptions between the engine and the public C records (the glove
// profiles are in ProfileConversion.h). The
// conventions of SDKConversion.h apply: true when every field could be
// converted; a record conversion stops at the first field that fails and what
// it wrote before stays written.
//
// Counts taken from the engine are cut to the public arrays; counts taken from
// a public record are used as they stand, cut to the public arrays as well, so
// nothing is ever read or written past a fixed array.
//
// Free functions without state: reentrant. Callers hold the lock of the engine
// stream they read.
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

// Peers -------------------------------------------------------------------------

// Name (255 characters at most), address (39 at most), port, version and
// last-seen time.
bool PeerInfoToWrapper(const Definitions::PeerInfo& engine, ::InterHubraPeerInfo& wrapper);
// Texts are read up to their NUL, never past their array.
bool PeerInfoFromWrapper(const ::InterHubraPeerInfo& wrapper, Definitions::PeerInfo& engine);
} // namespace SDKConversion
} // namespace HubraLite
