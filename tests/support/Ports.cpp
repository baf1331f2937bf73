/*
 * Gets an unused loopback port from the kernel by binding a short-lived socket and reading back
 * the number it was given.
 */
#include "tests/support/Ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KalvoTest
{
uint16_t FreeLoopbackPort(PortKind kind)
{
    const int fd = socket(AF_INET, kind == PortKind::Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0)
    {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    // getsockname overwrites the requested 0 with the bound port; if either call fails, port stays
    // 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}
} // namespace KalvoTest
