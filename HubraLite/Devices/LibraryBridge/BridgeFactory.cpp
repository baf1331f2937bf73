#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"

#include "HubraLite/Devices/LibraryBridge/FakeBridge.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
namespace
{
template <typename Bridge>
ILibraryBridge* Construct()
{
    return new Bridge();
}

// One row per bridge type this build has.
const BridgeKind s_BridgeKinds[] = {
    {BridgeType::FakeBridge, &Construct<FakeBridge>},
};
} // namespace

const BridgeKind* FindBridgeKind(BridgeType type)
{
    for (const BridgeKind& kind : s_BridgeKinds)
    {
        if (kind.type == type)
        {
            return &kind;
        }
    }
    return nullptr;
}

ILibraryBridge* ILibraryBridge::Create(BridgeType type)
{
    const BridgeKind* kind = FindBridgeKind(type);
    if (kind != nullptr)
    {
        return kind->create();
    }
    KalvoSDK::Log::Error("Create", "No library bridge of type {} is available in this build.",
                         static_cast<int32_t>(type));
    return nullptr;
}
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
