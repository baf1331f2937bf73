#pragma once

#include <memory>

namespace HubraLite
{
namespace Coordinator
{
class CoordinatorService;
}
namespace Devices
{
class DeviceService;
}
namespace Calibration
{
class CalibrationService;
}
namespace InterHubra
{
class InterHubraService;
class DeviceServiceRequests;
class CalibrationServiceRequests;
} // namespace InterHubra

// Where glove data and remote requests cross between services: the device
// service's glove-data sinks, in order the coordinator, then the host-to-host
// service, then the calibration service; and the host-to-host service's ports
// to the coordinator, the local device service and the local calibration
// service (through the request adapters kept here). The integrated engine
// links its own services with it once; the component hub links the services
// of the component APIs again each time one of them comes or goes.
//
// Linking a new set unhooks first what leaves, then hooks what stays or
// comes; every unhook returns only once no thread of another service still
// uses what was unhooked, so a service left out may be stopped and deleted as
// soon as Link returns. Services linked must stay alive until they are left
// out again (or until the links are destroyed, which leaves everything out).
//
// Threads: Link and destruction run on the wiring's thread, which the owner
// serialises; the linked services' threads keep running meanwhile.
class ServiceLinks
{
public:
    // The services to link; any may be null (absent).
    struct Members
    {
        Coordinator::CoordinatorService* coordinator = nullptr;
        Devices::DeviceService* devices = nullptr;
        Calibration::CalibrationService* calibration = nullptr;
        InterHubra::InterHubraService* interHubra = nullptr;
    };

    ServiceLinks();
    ~ServiceLinks();
    ServiceLinks(const ServiceLinks&) = delete;
    ServiceLinks& operator=(const ServiceLinks&) = delete;

    // Links exactly these services to each other (see above).
    void Link(const Members& members);
    const Members& GetLinked() const { return m_Linked; }

private:
    Members m_Linked;
    std::unique_ptr<InterHubra::DeviceServiceRequests> m_DeviceRequests;
    std::unique_ptr<InterHubra::CalibrationServiceRequests> m_CalibrationRequests;
};
} // namespace HubraLite
