#pragma once

#include <memory>
#include <mutex>

#include "HubraLite/Definitions/IErgonomicsSubscriber.h"
#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/LatestLandscape.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Service.h"

namespace HubraLite
{
namespace Coordinator
{
class ICoordinatorInputs;
}

namespace Gestures
{
// The gesture service, named "Gestures": it recognises gestures from the
// latest ergonomics and landscape and hands gesture streams and the gesture
// landscape to the coordinator.
//
// Threads: the coordinator is set before the thread starts. The callbacks
// thread hands in ergonomics (under m_ErgonomicsMutex) and landscapes
// (m_Landscape locks itself); the service's thread reads them.
class GestureService : public Service,
                       public Definitions::ILandscapeSubscriber,
                       public Definitions::IErgonomicsSubscriber
{
public:
    static constexpr const char* s_Name = "Gestures";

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

protected:
    void Update(double deltaSeconds) override;
    // Gesture probabilities are due every 0.1 seconds (the gesture landscape
    // every second, on the same beat).
    double GetSecondsUntilNextDuty() const override { return 0.1; }

private:
    Coordinator::ICoordinatorInputs* m_Coordinator = nullptr;

    std::mutex m_ErgonomicsMutex;
    std::unique_ptr<Definitions::ErgonomicsStream> m_PendingErgonomics;

    Definitions::LatestLandscape m_Landscape;
};
} // namespace Gestures
} // namespace HubraLite
