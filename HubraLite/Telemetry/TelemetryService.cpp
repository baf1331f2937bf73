#include "HubraLite/Telemetry/TelemetryService.h"

#include <utility>

namespace HubraLite
{
namespace Telemetry
{
TelemetryService::TelemetryService(SessionType sessionType, Settings::TelemetrySettings* settings)
    : Service(s_Name), m_SessionType(sessionType), m_Settings(settings)
{
}

TelemetryService::~TelemetryService()
{
    StopBeforeDestruction();
}

void TelemetryService::AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (!landscape || !IsRunning())
    {
        return;
    }
    m_Landscape.Set(std::move(landscape));
}

std::shared_ptr<Definitions::Landscape> TelemetryService::GetLatestLandscape() const
{
    return m_Landscape.Get();
}

void TelemetryService::Update(double /*deltaSeconds*/)
{
}
} // namespace Telemetry
} // namespace HubraLite
