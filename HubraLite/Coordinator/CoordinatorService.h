#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"
#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Service.h"

namespace HubraLite
{
class HubraLiteCallbacks;

namespace Settings
{
class HubraLiteSettings;
}
namespace Devices
{
class DeviceService;
}
namespace Users
{
class UserSystem;
}
namespace Definitions
{
class Skeleton;
}
namespace Skeletons
{
class SkeletonCollection;
}

namespace Coordinator
{
// The engine's coordinator, named "Coordinator": each tick it takes in what
// the other services hand it (device data, landscape pieces), runs the user
// system's commands, and publishes the engine's streams and landscapes
// through the callbacks service.
//
// Threads: the wiring (Set*Ptr) happens before the thread starts. The queues of
// incoming glove frames and landscape pieces are filled by other services' threads under
// m_IncomingMutex and emptied by the coordinator's thread; m_LandscapeMutex
// guards the latest landscape, read by any thread. Everything else belongs to
// the coordinator's thread.
class CoordinatorService : public Service
{
public:
    static constexpr const char* s_Name = "Coordinator";

    // Publishes to the callbacks service and reads its options from the
    // engine settings; neither is owned.
    CoordinatorService(HubraLiteCallbacks* callbacks, Settings::HubraLiteSettings* settings);
    ~CoordinatorService() override;

    void SetDeviceServicePtr(Devices::DeviceService* deviceService) { m_DeviceService = deviceService; }
    // The user system's commands run on this service's thread from now on.
    void SetUserSystemPtr(Users::UserSystem* userSystem);

    Devices::DeviceService* GetDeviceServicePtr() const { return m_DeviceService; }
    Users::UserSystem* GetUserSystemPtr() const { return m_UserSystem; }
    HubraLiteCallbacks* GetCallbacks() const { return m_Callbacks; }
    Settings::HubraLiteSettings* GetSettings() const { return m_Settings; }

    // While the service runs, queues a copy of the piece for the next tick;
    // otherwise does nothing. The caller keeps its piece.
    void CloneAndAddLandscapeData(const Definitions::GenericLandscape* piece);
    // The same for a glove frame; the caller keeps its frame.
    void CloneAndAddGloveData(const Definitions::Glove* glove);

    // The latest landscape built; empty before the first.
    std::shared_ptr<Definitions::Landscape> GetCurrentLandscape() const;

    // Adds the skeleton to the loaded skeletons: 0 with its new id, or 1 (id
    // 0) when the collection refused it, which the caller then still owns.
    uint32_t LoadSkeleton(Definitions::Skeleton* skeleton, uint32_t& id);
    // 0 when the skeleton with the id was removed and destroyed, 13 when none
    // has the id.
    uint32_t UnloadSkeleton(uint32_t id);
    // The loaded skeleton with the id, or null; valid until it is unloaded.
    Definitions::Skeleton* GetSkeleton(uint32_t id);
    Skeletons::SkeletonCollection& GetSkeletonCollection() { return *m_SkeletonCollection; }

protected:
    void Update(double deltaSeconds) override;

private:
    HubraLiteCallbacks* const m_Callbacks;
    Settings::HubraLiteSettings* const m_Settings;
    Devices::DeviceService* m_DeviceService = nullptr;
    Users::UserSystem* m_UserSystem = nullptr;
    std::unique_ptr<Skeletons::SkeletonCollection> m_SkeletonCollection;

    std::mutex m_IncomingMutex;
    std::vector<std::unique_ptr<Definitions::GenericLandscape>> m_IncomingLandscapePieces;
    std::vector<std::unique_ptr<Definitions::Glove>> m_IncomingGloveData;

    mutable std::mutex m_LandscapeMutex;
    std::shared_ptr<Definitions::Landscape> m_CurrentLandscape;
};
} // namespace Coordinator
} // namespace HubraLite
