#pragma once

#include "HubraLite/Definitions/DeviceTypes.h"
#include "HubraLite/Definitions/GloveIdentity.h"

namespace HubraLite
{
class ICommandQueueRunner;

namespace Devices
{
namespace LibraryBridge
{
class ILibraryBridge;
}

namespace Gloves
{
class BaseGlove;

// The glove lines this build runs: one row per family, naming the constructor
// of its glove class. A new glove line adds its folder under Gloves/ and a row
// to the table in GloveFactory.cpp; BaseGlove::Create reads the table.
//
// Threads: the table is constant; any thread may read it. No lock.
struct GloveLine
{
    using Constructor = BaseGlove* (*)(ICommandQueueRunner* commandRunner,
                                       LibraryBridge::ILibraryBridge* bridge,
                                       const Definitions::GloveIdentity& identity);

    Definitions::DeviceFamilyType family;
    Constructor create;
};

// The row of the family, or null when this build has no glove class for it.
const GloveLine* FindGloveLine(Definitions::DeviceFamilyType family);
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
