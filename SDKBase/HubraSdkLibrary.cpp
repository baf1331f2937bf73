// The exported shared library. The exported C functions are defined beside this
// file; the engine itself lives in the internal static libraries linked in.
#include "HubraSdkExport.h"
#include "HubraSdkResult.h"
