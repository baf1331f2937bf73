#pragma once

namespace HubraLite
{
namespace Telemetry
{
// The shared libraries the telemetry uses, set up once per process: libcrypto
// (the MAC address salt and its digest) and libcurl (the report), which sets
// up libssl over it.
//
// OpenSSL is initialised without an exit handler of its own
// (OPENSSL_INIT_NO_ATEXIT) before anything in the library or libcurl first
// uses it: otherwise its first use (inside a connect, say) registers
// OpenSSL's clean-up after the library's own stop at the end of the process,
// and exit() on another thread would run that clean-up first, under the
// connect and the engine's threads. OpenSSL's state then simply stays until
// the process is gone. (An application that initialised OpenSSL before the
// library keeps its own exit handler, which runs after the library's stop.)
//
// Called by the library's first Initialize of any family, before it
// registers its own exit handler, and by every user of the two libraries
// (so a telemetry service made without the exports finds them set up as
// well). Any thread; the set-up runs once, the other callers wait for it.
// True when libcurl is ready (OpenSSL's set-up failing only leaves its first
// use to try again).
bool SetUpSharedLibrariesOnce() noexcept;
} // namespace Telemetry
} // namespace HubraLite
