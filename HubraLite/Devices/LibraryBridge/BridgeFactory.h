#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
// The bridges this build has: one row per bridge type, naming the constructor
// of its class. A new bridge adds its files under LibraryBridge/ and a row to
// the table in BridgeFactory.cpp; ILibraryBridge::Create reads the table.
//
// Threads: the table is constant; any thread may read it. No lock.
struct BridgeKind
{
    using Constructor = ILibraryBridge* (*)();

    BridgeType type;
    Constructor create;
};

// The row of the type, or null when this build has no bridge of that type.
const BridgeKind* FindBridgeKind(BridgeType type);

// The bridges a device service makes for itself when it is constructed, in
// the order it starts them. The process-wide default creates the HID bridge,
// then the dongle host library's bridge (types this build lacks are left
// out). Tests, the demo and the engine harness install a factory that creates
// none (or fakes), so that no device library starts unless they mean it.
//
// Threads: the factory is guarded by a lock of its own; it is called outside
// that lock, on the thread constructing the device service.
using BuiltInBridgeFactory = std::function<std::vector<std::unique_ptr<ILibraryBridge>>()>;

// Installs the factory for every device service constructed afterwards; an
// empty function restores the default.
void SetBuiltInBridgeFactory(BuiltInBridgeFactory factory);
// The default: Create for the HID bridge, then the embedded bridge.
std::vector<std::unique_ptr<ILibraryBridge>> CreateDefaultBuiltInBridges();
// What the installed factory gives.
std::vector<std::unique_ptr<ILibraryBridge>> CreateBuiltInBridges();
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
