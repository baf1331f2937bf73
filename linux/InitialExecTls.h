#pragma once

// For the few thread-locals read on every call of an exported function (the
// call and callback marks, the library-thread mark, a component's holds): the
// initial-exec model reads them straight through the thread pointer instead
// of calling __tls_get_addr, as the default model of a shared library does
// on every access.
//
// One such variable places the library's whole thread-local block in the
// static TLS area. A library loaded with dlopen gets that place from the
// surplus the C library keeps (glibc 2.36: about 1.5 KB by default), so the
// library keeps its thread-local block small: no buffers in thread-local
// storage. The CTest test LibraryLoadsThroughDlopen loads it so.
#define KALVO_INITIAL_EXEC_TLS __attribute__((tls_model("initial-exec")))
