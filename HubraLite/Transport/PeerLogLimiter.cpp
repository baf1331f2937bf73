/*
 * Appends the number of suppressed lines to a log message, which stays unchanged when that number
 * is zero.
 */
#include "HubraLite/Transport/PeerLogLimiter.h"

namespace HubraLite
{
namespace Transport
{
std::string PeerLogLimiter::WithHeldBack(std::string message, uint64_t heldBack)
{
    if (heldBack > 0)
    {
        message += fmt::format(" ({} similar lines suppressed)", heldBack);
    }
    return message;
}
} // namespace Transport
} // namespace HubraLite
