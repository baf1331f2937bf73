#include "HubraLite/EngineServices/ServiceLinks.h"

#include <utility>

#include "HubraLite/Calibration/CalibrationService.h"
#include "HubraLite/Coordinator/CoordinatorService.h"
#include "HubraLite/Devices/DeviceService.h"
#include "HubraLite/InterHubra/InterHubraService.h"
#include "HubraLite/InterHubra/LocalServiceRequests.h"

namespace HubraLite
{
namespace
{
// The adapter of the service, kept when the service stays, made anew when it
// comes, none when it is absent.
template <typename Adapter, typename Target>
std::unique_ptr<Adapter> AdapterFor(Target* next, Target* previous, std::unique_ptr<Adapter>& kept)
{
    if (next == nullptr)
    {
        return nullptr;
    }
    if (next == previous && kept != nullptr)
    {
        return std::move(kept);
    }
    return std::make_unique<Adapter>(*next);
}
} // namespace

ServiceLinks::ServiceLinks() = default;

ServiceLinks::~ServiceLinks()
{
    Link(Members());
}

void ServiceLinks::Link(const Members& next)
{
    const Members previous = m_Linked;

    // What leaves is unhooked first.
    if (previous.devices != nullptr && previous.devices != next.devices)
    {
        previous.devices->SetGloveDataSinks({});
    }
    if (previous.interHubra != nullptr && previous.interHubra != next.interHubra)
    {
        previous.interHubra->SetCoordinator(nullptr);
        previous.interHubra->SetDeviceService(nullptr);
        previous.interHubra->SetCalibrationService(nullptr);
    }

    std::unique_ptr<InterHubra::DeviceServiceRequests> deviceRequests =
        AdapterFor(next.devices, previous.devices, m_DeviceRequests);
    std::unique_ptr<InterHubra::CalibrationServiceRequests> calibrationRequests =
        AdapterFor(next.calibration, previous.calibration, m_CalibrationRequests);

    // Every glove frame and device landscape piece, in this order.
    if (next.devices != nullptr)
    {
        next.devices->SetGloveDataSinks({next.coordinator, next.interHubra, next.calibration});
    }
    if (next.interHubra != nullptr)
    {
        next.interHubra->SetCoordinator(next.coordinator);
        next.interHubra->SetDeviceService(deviceRequests.get());
        next.interHubra->SetCalibrationService(calibrationRequests.get());
    }

    // No port refers to an adapter replaced any more.
    m_DeviceRequests = std::move(deviceRequests);
    m_CalibrationRequests = std::move(calibrationRequests);
    m_Linked = next;
}
} // namespace HubraLite
