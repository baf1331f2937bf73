/*
 * Turns bridge types into bridge objects and decides which of them a device service starts with. A
 * constant table maps each type to a function that constructs its class, and Create looks the type
 * up there. CreateBuiltInBridges prefers the installed factory and otherwise builds the default
 * pair through Create, so both paths hand over bridges that still need Init.
 */
#include "HubraLite/Devices/LibraryBridge/BridgeFactory.h"

#include <utility>

#include "HubraLite/Devices/BLEService/BLEBridge.h"
#include "HubraLite/Devices/Embedded/EmbeddedBridge.h"
#include "HubraLite/Devices/HID/HIDAPIBridge.h"
#include "HubraLite/Devices/InstalledFunction.h"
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
// Gives every bridge class a function of the same type, so that the table can hold plain pointers.
// The new object belongs to the caller.
template <typename Bridge>
ILibraryBridge* Construct()
{
    return new Bridge();
}

// One row per bridge type this build has.
const BridgeKind s_BridgeKinds[] = {
    {BridgeType::FakeBridge, &Construct<FakeBridge>},
    {BridgeType::BLEBridge, &Construct<BLEBridge>},
    {BridgeType::EmbeddedBridge, &Construct<EmbeddedBridge>},
    {BridgeType::HIDAPIBridge, &Construct<HIDAPIBridge>},
};

// Constructed on first use, so that a static initialiser of another unit may
// install a factory, and never destroyed, so that a device service made while
// the process ends finds it.
InstalledFunction<BuiltInBridgeFactory>& GetInstalledFactory()
{
    static InstalledFunction<BuiltInBridgeFactory>* const s_Installed = new InstalledFunction<BuiltInBridgeFactory>();
    return *s_Installed;
}
} // namespace

void SetBuiltInBridgeFactory(BuiltInBridgeFactory factory)
{
    GetInstalledFactory().Set(std::move(factory));
}

std::vector<std::unique_ptr<ILibraryBridge>> CreateDefaultBuiltInBridges()
{
    std::vector<std::unique_ptr<ILibraryBridge>> bridges;
    // The order of this list is the order of the result. A type without a table row costs an error
    // line in Create and is then left out.
    for (const auto type : {BridgeType::HIDAPIBridge, BridgeType::EmbeddedBridge})
    {
        std::unique_ptr<ILibraryBridge> bridge(ILibraryBridge::Create(type));
        if (bridge != nullptr)
        {
            bridges.push_back(std::move(bridge));
        }
    }
    return bridges;
}

std::vector<std::unique_ptr<ILibraryBridge>> CreateBuiltInBridges()
{
    // Works on a copy, so a factory replaced during the call stays valid until it returns.
    const BuiltInBridgeFactory factory = GetInstalledFactory().Get();
    return factory ? factory() : CreateDefaultBuiltInBridges();
}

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
