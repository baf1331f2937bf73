#pragma once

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
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
