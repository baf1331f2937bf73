/*
 * Converts IPv4 addresses between dotted text and the host-order integer that SystemAddress
 * stores, and defines the constants that stand for no address and no peer.
 */
#include "HubraLite/Transport/TransportTypes.h"

#include <arpa/inet.h>

namespace HubraLite
{
namespace Transport
{
const SystemAddress kUnassignedSystemAddress{};
const PeerGuid kUnassignedPeerGuid{};

bool SystemAddress::SetFromText(const std::string& text, uint16_t newPort)
{
    in_addr address{};
    // inet_pton returns 1 only for valid dotted text; a host name gives 0.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
    {
        *this = kUnassignedSystemAddress;
        return false;
    }
    host = ntohl(address.s_addr);
    port = newPort;
    return true;
}

std::string SystemAddress::ToString(bool withPort, char separator) const
{
    in_addr address{};
    address.s_addr = htonl(host);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr)
    {
        return std::string();
    }
    std::string result(text);
    if (withPort)
    {
        result += separator;
        result += std::to_string(port);
    }
    return result;
}

bool SystemAddress::IsUnassigned() const
{
    return *this == kUnassignedSystemAddress;
}
} // namespace Transport
} // namespace HubraLite
