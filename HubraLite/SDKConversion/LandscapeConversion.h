#pragma once

#include "HubraSdkLandscapeTypes.h"

#include "HubraLite/Definitions/Landscape/DeviceLandscape.h"
#include "HubraLite/Definitions/Landscape/GestureLandscape.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/NetDevicesLandscape.h"
#include "HubraLite/Definitions/Landscape/SettingsLandscape.h"
#include "HubraLite/Definitions/Landscape/SkeletonLandscape.h"
#include "HubraLite/Definitions/Landscape/TrackerLandscape.h"
#include "HubraLite/Definitions/Landscape/UserLandscape.h"

namespace HubraLite
{
// Translation of the device records and the landscape between the engine and
// the public C records. Same conventions as SDKConversion.h: each function
// returns true when every field could be converted; an enumeration outside its
// table stops the record at that field (the fields before it stay written, the
// later ones keep the destination's previous values). Texts are cut to the
// public buffers. Every list is clamped to its public array. Only the count
// warnings are logged. Free functions without state: reentrant; callers hold
// the lock of the engine object they read.
namespace SDKConversion
{
// Engine to public ----------------------------------------------------------

// value1 and value2 become 0.
bool DongleLandscapeDataToWrapper(const Definitions::DongleLandscapeData& engine, ::DongleLandscapeData& wrapper);
// Does not write imuCalibrationInfo.
bool GloveLandscapeDataToWrapper(const Definitions::GloveLandscapeData& engine, ::GloveLandscapeData& wrapper);
// Dongles, then gloves, each in ascending id order and cut (with a warning) to
// the public arrays. The first entry that fails stops the conversion.
bool DeviceLandscapeToWrapper(const Definitions::DeviceLandscape& engine, ::DeviceLandscape& wrapper);
// Initialises the record first, then as DeviceLandscapeToWrapper, without the
// warnings: a net device's landscape comes with every frame, and the
// connection that received it says so within its limit of lines for that
// net device.
bool InterHubraDeviceLandscapeToWrapper(const Definitions::DeviceLandscape& engine, ::DeviceLandscape& wrapper);

// The profile and value1 are not written.
bool UserLandscapeDataToWrapper(const Definitions::UserLandscapeData& engine, ::UserLandscapeData& wrapper);
// Users in the engine's order, cut (with a warning) to the public array.
bool UserLandscapeToWrapper(const Definitions::UserLandscape& engine, ::UserLandscape& wrapper);

// The session id arrives as unsigned decimal text.
bool SkeletonLandscapeDataToWrapper(const Definitions::SkeletonLandscapeData& engine, ::SkeletonLandscapeData& wrapper);
// Skeletons in ascending id order, cut (with a warning) to the public array.
bool SkeletonLandscapeToWrapper(const Definitions::SkeletonLandscape& engine, ::SkeletonLandscape& wrapper);

bool TrackerLandscapeDataToWrapper(const Definitions::TrackerLandscapeData& engine, ::TrackerLandscapeData& wrapper);
// Trackers in the engine's order, cut (with a warning) to the public array.
bool TrackerLandscapeToWrapper(const Definitions::TrackerLandscape& engine, ::TrackerLandscape& wrapper);

// flag1 and flag2 are not written.
bool SettingsLandscapeToWrapper(const Definitions::SettingsLandscape& engine, ::SettingsLandscape& wrapper);

bool NetDeviceLandscapeDataToWrapper(const Definitions::NetDeviceLandscapeData& engine,
                                     ::NetDeviceLandscapeData& wrapper);
// Net devices in ascending id order, cut silently to the public array.
bool NetDeviceLandscapeToWrapper(const Definitions::NetDevicesLandscape& engine, ::NetDevicesLandscape& wrapper);

// Initialises the record, then copies id and name.
bool CopyGestureLandcapeDataToWrapper(const Definitions::GestureLandscapeData& engine, ::GestureLandscapeData& wrapper);

// Initialises the record, then fills devices, users, skeletons, trackers and
// settings in that order (a missing engine part keeps its defaults) and the
// gesture count. The net device and time parts keep their defaults. Fills the
// caller's record in place.
bool LandscapeToWrapper(const Definitions::Landscape& engine, ::Landscape& wrapper);

// Public to engine ----------------------------------------------------------

// Refuses (false, destination unchanged) a class, family, side, paired state
// or update status outside its table; public side 0 is refused too. The net
// device id is not read; the first five IMU entries are.
bool GloveLandscapeDataFromWrapper(const ::GloveLandscapeData& wrapper, Definitions::GloveLandscapeData& engine);
// Replaces the destination by an empty device landscape of the same id and adds
// the first gloveCount gloves (at most the public array). A refused glove adds
// no entry. Dongles are not read.
bool DeviceLandscapeFromWrapper(const ::DeviceLandscape& wrapper, Definitions::DeviceLandscape& engine);
// A new entry owned by the caller; false (nothing created) for a null out
// pointer.
bool UserLandscapeDataFromWrapper(const ::UserLandscapeData& wrapper, Definitions::UserLandscapeData** engine);
// A new user landscape (empty id, no automatic user assignment) owned by the
// caller, with the first userCount users (at most the public array) in order.
bool UserLandscapeFromWrapper(const ::UserLandscape& wrapper, Definitions::UserLandscape** engine);
} // namespace SDKConversion
} // namespace HubraLite
