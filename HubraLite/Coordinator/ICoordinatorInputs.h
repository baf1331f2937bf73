#pragma once

#include <cstdint>

#include "HubraLite/Definitions/IGloveDataSink.h"

namespace HubraLite
{
namespace Definitions
{
class GestureStream;
class Skeleton;
class Tracker;
namespace Calibration
{
class GloveProfile;
}
} // namespace Definitions

namespace Coordinator
{
// What other services hand the coordinator from their own threads: glove
// frames and landscape pieces (as a glove-data sink), glove profiles, trackers,
// gesture streams, and the skeletons they load and unload. The coordinator
// implements it; the services that feed it know only this.
//
// Threads: any thread. While the coordinator does not run, copies are not made
// and owned inputs are destroyed. The Clone* operations copy their argument;
// the others take ownership (LoadSkeleton only when it succeeds).
class ICoordinatorInputs : public Definitions::IGloveDataSink
{
public:
    // A later profile for the same glove before the next tick replaces the
    // earlier one.
    virtual void AddGloveProfile(uint32_t gloveID, Definitions::Calibration::GloveProfile* profile) = 0;
    // Several profiles of one user wait together, in call order.
    virtual void AddUserGloveProfile(uint32_t userID, Definitions::Calibration::GloveProfile* profile) = 0;
    virtual void AddTrackerData(Definitions::Tracker* tracker) = 0;
    virtual void AddGestureData(Definitions::GestureStream* stream) = 0;

    // Adds the skeleton to the loaded skeletons: 0 with its new id, or 1 (id
    // 0) when the collection refused it, which the caller then still owns.
    virtual uint32_t LoadSkeleton(Definitions::Skeleton* skeleton, uint32_t& id) = 0;
    // 0 when the skeleton with the id was removed and destroyed, 13 when none
    // has the id.
    virtual uint32_t UnloadSkeleton(uint32_t id) = 0;
};
} // namespace Coordinator
} // namespace HubraLite
