// The 59 exported callback registrations.

#include "Embedded/LibraryCode/CCallbacks.h"
#include "Embedded/LibraryCode/KalvoCallbacksApi.h"
#include "Embedded/LibraryCode/LibraryState.h"

// KALVO_CALLBACK_SLOTS applies this to a slot name: Foo would yield KalvoRegisterOnFoo, which
// takes a KalvoOnFooCallback and hands it to registerOnFoo. The fork check comes before
// kalvoWithCallbacks because a forked child can inherit the library's lock held by a thread that
// does not exist there.
#define KALVO_DEFINE_EXPORT(Name)                                                                                       \
    KALVO_API void KalvoRegisterOn##Name(KalvoOn##Name##Callback callback)                                              \
    {                                                                                                                   \
        if (kalvoRefusedInForkedChild("KalvoRegisterOn" #Name))                                                         \
            return;                                                                                                     \
        kalvoWithCallbacks([callback](CCallbacks& registry) { registry.registerOn##Name(callback); });                   \
    }
KALVO_CALLBACK_SLOTS(KALVO_DEFINE_EXPORT)
#undef KALVO_DEFINE_EXPORT

// The averaged band-scan registration writes the same slot as the plain one.
KALVO_API void KalvoRegisterOnBandScanResultAvg(KalvoOnBandScanResultCallback callback)
{
    if (kalvoRefusedInForkedChild("KalvoRegisterOnBandScanResultAvg"))
        return;
    // The result is dropped, so a registration made while KalvoExit runs has no effect and is not
    // reported.
    kalvoWithCallbacks([callback](CCallbacks& registry) { registry.registerOnBandScanResult(callback); });
}

