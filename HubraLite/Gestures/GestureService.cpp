#include "HubraLite/Gestures/GestureService.h"

#include <utility>

namespace HubraLite
{
namespace Gestures
{
GestureService::GestureService() : Service(s_Name) {}

GestureService::~GestureService()
{
    StopBeforeDestruction();
}

void GestureService::AddErgonomicsData(std::shared_ptr<Definitions::ErgonomicsStream> ergonomics)
{
    if (!ergonomics || !IsRunning())
    {
        return;
    }
    auto copy = std::make_unique<Definitions::ErgonomicsStream>(*ergonomics);
    std::lock_guard<std::mutex> lock(m_ErgonomicsMutex);
    m_PendingErgonomics = std::move(copy);
}

void GestureService::AddLandscapeData(std::shared_ptr<Definitions::Landscape> landscape)
{
    if (!landscape || !IsRunning())
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_LandscapeMutex);
    m_Landscape = std::move(landscape);
}

std::shared_ptr<Definitions::Landscape> GestureService::GetLatestLandscape() const
{
    std::lock_guard<std::mutex> lock(m_LandscapeMutex);
    return m_Landscape;
}

void GestureService::Update(double /*deltaSeconds*/)
{
}
} // namespace Gestures
} // namespace HubraLite
