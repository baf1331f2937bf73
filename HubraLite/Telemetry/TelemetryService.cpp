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
    std::lock_guard<std::mutex> lock(m_LandscapeMutex);
    m_Landscape = std::move(landscape);
}

std::shared_ptr<Definitions::Landscape> TelemetryService::GetLatestLandscape() const
{
    std::lock_guard<std::mutex> lock(m_LandscapeMutex);
    return m_Landscape;
}

void TelemetryService::Update(double /*deltaSeconds*/)
{
}
} // namespace Telemetry
} // namespace HubraLite
