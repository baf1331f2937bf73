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
    m_Landscape.Set(std::move(landscape));
}

std::shared_ptr<Definitions::Landscape> GestureService::GetLatestLandscape() const
{
    return m_Landscape.Get();
}

void GestureService::Update(double /*deltaSeconds*/)
{
}
} // namespace Gestures
} // namespace HubraLite
