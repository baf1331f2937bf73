/*
 * Turns a glove's identity into a glove object by looking its device family up in a constant table
 * that pairs families with construction functions. Several families share a class: TarviX is built
 * as a Tarvi2Glove, and the five Veldra variants as VeldraGlove. The whole identity is passed on,
 * so the object still learns its exact family.
 */
#include "HubraLite/Devices/Gloves/GloveFactory.h"

#include "HubraLite/Devices/Gloves/BaseGlove.h"
#include "HubraLite/Devices/Gloves/Tarvi2/Tarvi2Glove.h"
#include "HubraLite/Devices/Gloves/Tarvi3/Tarvi3Glove.h"
#include "HubraLite/Devices/Gloves/Veldra/VeldraGlove.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
namespace
{
using Definitions::DeviceFamilyType;

// C++ gives no pointer to a constructor, so each glove class gets a plain function of the table's
// signature; the class must accept these three arguments.
template <typename Glove>
BaseGlove* Construct(ICommandQueueRunner* commandRunner,
                     LibraryBridge::ILibraryBridge* bridge,
                     const Definitions::GloveIdentity& identity)
{
    return new Glove(commandRunner, bridge, identity);
}

// One row per family with a glove class.
const GloveLine s_GloveLines[] = {
    {DeviceFamilyType::Tarvi2, &Construct<Tarvi2Glove>},
    {DeviceFamilyType::TarviX, &Construct<Tarvi2Glove>},
    {DeviceFamilyType::Tarvi3, &Construct<Tarvi3Glove>},
    {DeviceFamilyType::Veldra, &Construct<VeldraGlove>},
    {DeviceFamilyType::VeldraPro, &Construct<VeldraGlove>},
    {DeviceFamilyType::VeldraProPrecision, &Construct<VeldraGlove>},
    {DeviceFamilyType::VeldraProHaptics, &Construct<VeldraGlove>},
    {DeviceFamilyType::VeldraProPrecisionHaptics, &Construct<VeldraGlove>},
};
} // namespace

const GloveLine* FindGloveLine(Definitions::DeviceFamilyType family)
{
    for (const GloveLine& line : s_GloveLines)
    {
        if (line.family == family)
        {
            return &line;
        }
    }
    return nullptr;
}

BaseGlove* BaseGlove::Create(ICommandQueueRunner* commandRunner,
                             LibraryBridge::ILibraryBridge* bridge,
                             const Definitions::GloveIdentity& identity)
{
    const GloveLine* line = FindGloveLine(identity.family);
    // A family without a row yields null, with no fallback class, so the result needs a check.
    return line != nullptr ? line->create(commandRunner, bridge, identity) : nullptr;
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
