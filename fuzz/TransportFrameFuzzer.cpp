// The transport's own frame readers (handshake, named calls and their
// answers, offline pings) and the slot a datagram's header names, over
// arbitrary bytes from the network.
#include <cstddef>
#include <cstdint>

#include "HubraLite/Transport/EnetMemory.h"
#include "HubraLite/Transport/Framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int slot = HubraLite::Transport::EnetMemory::SlotOfDatagram(data, size);
    if (slot >= 0xFFF)
    {
        __builtin_trap();
    }
    using namespace HubraLite::Transport::Framing;
    Hello hello;
    if (ReadHello(data, size, hello))
    {
        const auto again = WriteHello(hello);
        Hello twice;
        if (!ReadHello(again.data(), again.size(), twice) || twice.password != hello.password)
        {
            __builtin_trap();
        }
    }
    Welcome welcome;
    ReadWelcome(data, size, welcome);
    uint8_t reason = 0;
    ReadRefuse(data, size, reason);
    CallFrame call;
    if (ReadCall(data, size, call) && call.payloadLength > 0 &&
        (call.payload < data || call.payload + call.payloadLength > data + size))
    {
        __builtin_trap();
    }
    OfflineMessage offline;
    if (ReadOffline(data, size, offline) && offline.responseLength > 0 &&
        (offline.response < data || offline.response + offline.responseLength > data + size))
    {
        __builtin_trap();
    }
    return 0;
}
