// An application that loads the shared library with dlopen instead of linking
// it: the library's thread-local block, which lives in the static TLS area
// (every thread-local of the library is initial-exec: kalvo_initial_exec_tls
// in cmake/CompilerOptions.cmake), must fit the room the C library keeps for
// that.
// Loads the library named by the first argument, calls three exported
// functions through dlsym and unloads it; prints what fails and exits
// non-zero then.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "HubraSdk.h"
#include "tests/support/TemporaryHome.h"

namespace
{
template <typename Function>
Function Find(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (symbol == nullptr)
    {
        std::fprintf(stderr, "%s not found: %s\n", name, dlerror());
    }
    return reinterpret_cast<Function>(symbol);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <path of the shared library>\n", argv[0]);
        return 2;
    }
    if (!KalvoTest::UseTemporaryHome("/tmp/kalvo-dlopen-"))
    {
        std::fprintf(stderr, "no temporary home\n");
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return 1;
    }
    using Call = SdkResult (*)();
    using GetFlag = SdkResult (*)(bool*);
    const auto initialize = Find<Call>(library, "HubraSdk_InitializeIntegrated");
    const auto wasBuiltInDebug = Find<GetFlag>(library, "HubraSdk_WasDllBuiltInDebugConfiguration");
    const auto shutDown = Find<Call>(library, "HubraSdk_ShutDown");
    int failures = 0;
    if (initialize == nullptr || wasBuiltInDebug == nullptr || shutDown == nullptr)
    {
        ++failures;
    }
    else
    {
        bool builtInDebug = true;
        if (initialize() != SdkResult_Success)
        {
            std::fprintf(stderr, "HubraSdk_InitializeIntegrated failed\n");
            ++failures;
        }
        if (wasBuiltInDebug(&builtInDebug) != SdkResult_Success)
        {
            std::fprintf(stderr, "HubraSdk_WasDllBuiltInDebugConfiguration did not answer 0\n");
            ++failures;
        }
        if (shutDown() != SdkResult_Success)
        {
            std::fprintf(stderr, "HubraSdk_ShutDown failed\n");
            ++failures;
        }
    }
    if (dlclose(library) != 0)
    {
        std::fprintf(stderr, "dlclose failed: %s\n", dlerror());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
