/*
 * Gives a landscape piece its id and last-seen time, either fresh or taken from another piece.
 */
#include "HubraLite/Definitions/Landscape/GenericLandscape.h"

#include <utility>

#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Definitions
{
GenericLandscape::GenericLandscape(std::string id)
    : m_ID(std::move(id)), m_LastSeen(KalvoSDK::PlatformSpecific::Clock::SystemNow())
{
}

GenericLandscape::GenericLandscape(const GenericLandscape* other)
{
    if (other == nullptr)
    {
        KalvoSDK::Log::Error("GenericLandscape", "No landscape piece to copy from; using an empty id");
        m_LastSeen = KalvoSDK::PlatformSpecific::Clock::SystemNow();
        // m_ID was default-constructed and is already empty; returning here keeps the null pointer
        // from being dereferenced below.
        return;
    }
    m_ID = other->m_ID;
    m_LastSeen = other->m_LastSeen;
}
} // namespace Definitions
} // namespace HubraLite
