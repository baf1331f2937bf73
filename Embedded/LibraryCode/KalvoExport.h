#pragma once

// Marks a function of the dongle host library's exported C API. Everything
// else in the library is compiled with hidden visibility.
#ifdef __cplusplus
#define KALVO_EXTERN_C extern "C"
#else
#define KALVO_EXTERN_C
#endif
#define KALVO_API KALVO_EXTERN_C __attribute__((visibility("default")))
