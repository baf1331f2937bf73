#pragma once

#include "HubraLite/InterHubra/InterHubraPeer.h"

namespace HubraLite
{
namespace InterHubra
{
class InterHubraService;
}
} // namespace HubraLite

namespace KalvoSDK
{
namespace Api
{
// The host-to-host component's standalone service, null while it is not
// initialised. Internal (not exported): tests and tools look at it; the
// component hub links it to the device and calibration components running in
// the process.
HubraLite::InterHubra::InterHubraService* GetStandaloneInterHubraService();
// The peer settings (port, bind address, password) the next
// InterHubra_Initialize starts from, before the keys of its settings file
// ("KalvoHubra.InterHubra.json") replace them; the defaults until changed.
// Internal: tests bind loopback on ports of their own.
void SetInterHubraPeerOptions(const HubraLite::InterHubra::InterHubraPeerOptions& options);
} // namespace Api
} // namespace KalvoSDK
