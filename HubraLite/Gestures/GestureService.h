#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "HubraLite/Definitions/IErgonomicsSubscriber.h"
#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/LatestLandscape.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Gestures/Gesture.h"
#include "HubraLite/Service.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Coordinator
{
class ICoordinatorInputs;
}

namespace Gestures
{
// The gesture service, named "Gestures": it owns the six built-in gestures
// ("Fist" 1, "Flat" 2, "Birdie" 3, "Index" 4, "Gun" 5, "Grab" 6). Every 0.1
// seconds it rates each glove of the newest ergonomics stream (gloves listed
// in the latest landscape, per-user records skipped) against every gesture
// and hands the ratings to the coordinator as a gesture stream; every second
// it hands the coordinator the gesture landscape piece "JesterService" that
// lists the gestures. Both happen on the first tick.
//
// Threads: the coordinator is set before the thread starts. The callbacks
// thread hands in ergonomics (a copy made by that thread, under
// m_ErgonomicsMutex) and landscapes (m_Landscape locks itself); only the
// newest of each is kept, so nothing backs up. The countdowns and the gestures
// belong to the service's thread, which takes the pending ergonomics by
// pointer and rates and publishes without holding any lock, then hands the
// copy back (m_SpareErgonomics, under the same mutex) as the storage of a
// later one, so that copying a stream of the usual shape allocates nothing.
class GestureService : public Service,
                       public Definitions::ILandscapeSubscriber,
                       public Definitions::IErgonomicsSubscriber
{
public:
    static constexpr const char* s_Name = "Gestures";
    static constexpr const char* s_LandscapeID = "JesterService";
    static constexpr float s_GestureLandscapeUpdateTime = 1.0f;
    static constexpr float s_GestureProbabilityUpdateTime = 0.1f;

    GestureService();
    ~GestureService() override;

    void SetCoordinator(Coordinator::ICoordinatorInputs* coordinator) { m_Coordinator = coordinator; }
    Coordinator::ICoordinatorInputs* GetCoordinator() const { return m_Coordinator; }

    // While the service runs, a copy of the stream replaces the pending one;
    // otherwise it is ignored.
    void AddErgonomicsData(std::shared_ptr<Definitions::ErgonomicsStream> ergonomics) override;
    // While the service runs, the landscape becomes the latest; otherwise it is
    // ignored.
    void AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape) override;

    std::shared_ptr<Definitions::Landscape> GetLatestLandscape() const;

    // The gestures in id order; fixed at construction.
    const std::vector<std::unique_ptr<Gesture>>& GetGestures() const { return m_Gestures; }

    // The gesture landscape piece, a new one each call.
    std::unique_ptr<Definitions::GestureLandscape> CreateGestureLandscape() const;
    // The ratings of every qualifying record of the stream against the
    // landscape's gloves (see the class comment).
    std::unique_ptr<Definitions::GestureStream> RateGloves(const Definitions::ErgonomicsStream& ergonomics,
                                                           const Definitions::Landscape& landscape) const;

protected:
    void Update(double deltaSeconds) override;
    // The sooner of the two countdowns.
    double GetSecondsUntilNextDuty() const override;

    // The slots AddLandscapeData and AddErgonomicsData fill while running, for
    // a driver that ticks the service itself. The ergonomics are copied.
    void StoreLandscape(std::shared_ptr<Definitions::Landscape> landscape) { m_Landscape.Set(std::move(landscape)); }
    void StoreErgonomics(const Definitions::ErgonomicsStream& ergonomics);

private:
    uint32_t GenerateGestureID() { return m_NextGestureID++; }
    void PublishGestureLandscape();
    void PublishRatings();

    Coordinator::ICoordinatorInputs* m_Coordinator = nullptr;

    Definitions::LatestLandscape m_Landscape;

    KalvoSDK::Mutex m_ErgonomicsMutex;
    std::unique_ptr<Definitions::ErgonomicsStream> m_PendingErgonomics;
    std::unique_ptr<Definitions::ErgonomicsStream> m_SpareErgonomics;

    float m_ProbabilityCountdown = 0.0f;
    float m_LandscapeCountdown = 0.0f;
    std::vector<std::unique_ptr<Gesture>> m_Gestures;
    uint32_t m_NextGestureID = 1;
};
} // namespace Gestures
} // namespace HubraLite
