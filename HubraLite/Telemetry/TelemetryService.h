#pragma once

#include <memory>

#include "HubraLite/Definitions/Landscape/ILandscapeSubscriber.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/Landscape/LatestLandscape.h"
#include "HubraLite/Service.h"
#include "HubraSdkTypes.h"

namespace HubraLite
{
namespace Settings
{
class TelemetrySettings;
}
namespace Coordinator
{
class ICoordinatorInputs;
}

namespace Telemetry
{
// The telemetry service, named "Telemetry": it reports usage periodically
// while the telemetry section of the engine settings enables it.
//
// Threads: the coordinator is set before the thread starts; the callbacks
// thread replaces the latest landscape (m_Landscape locks itself) and the
// service's thread reads it. The settings section is not owned.
class TelemetryService : public Service, public Definitions::ILandscapeSubscriber
{
public:
    static constexpr const char* s_Name = "Telemetry";

    TelemetryService(SessionType sessionType, Settings::TelemetrySettings* settings);
    ~TelemetryService() override;

    void SetCoordinator(Coordinator::ICoordinatorInputs* coordinator) { m_Coordinator = coordinator; }
    Coordinator::ICoordinatorInputs* GetCoordinator() const { return m_Coordinator; }
    SessionType GetSessionType() const { return m_SessionType; }
    Settings::TelemetrySettings* GetSettings() const { return m_Settings; }

    // While the service runs, the landscape becomes the latest; otherwise it is
    // ignored.
    void AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape) override;
    std::shared_ptr<Definitions::Landscape> GetLatestLandscape() const;

protected:
    void Update(double deltaSeconds) override;
    // Usage reports are due every 20 seconds.
    double GetSecondsUntilNextDuty() const override { return 20.0; }

private:
    const SessionType m_SessionType;
    Settings::TelemetrySettings* const m_Settings;
    Coordinator::ICoordinatorInputs* m_Coordinator = nullptr;

    Definitions::LatestLandscape m_Landscape;
};
} // namespace Telemetry
} // namespace HubraLite
