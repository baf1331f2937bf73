/*
 * Removes one id from an id list by linear search, keeping the order of the ids that remain.
 */
#include "HubraLite/Definitions/ChainSettings.h"

#include <algorithm>

namespace HubraLite
{
namespace Definitions
{
bool ChainIDList::Remove(uint32_t id)
{
    const auto it = std::find(m_IDs.begin(), m_IDs.end(), id);
    if (it == m_IDs.end())
    {
        return false;
    }
    m_IDs.erase(it);
    return true;
}
} // namespace Definitions
} // namespace HubraLite
