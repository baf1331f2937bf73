#pragma once

#include <cstdint>

#include "HubraLite/Brotocol/BrotoMessages.h"

namespace HubraLite
{
namespace InterHubra
{
// Where a connection connector hands every stream frame it received: the
// host-to-host service implements it. Called on the connector's network
// thread; the frame is only lent for the call, receivers copy what they keep.
class IInterHubraStreamSink
{
public:
    virtual ~IInterHubraStreamSink() = default;
    virtual void OnInterHubraStreamMessage(uint32_t netDeviceID, const Brotocol::InterHubraStreamMessage& frame) = 0;
};
} // namespace InterHubra
} // namespace HubraLite
