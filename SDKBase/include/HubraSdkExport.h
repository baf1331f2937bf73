/*
 * Symbol visibility of the exported C API. Only functions declared with
 * HUBRASDK_API are visible outside the library; everything else is hidden.
 */
#ifndef HUBRASDK_EXPORT_H
#define HUBRASDK_EXPORT_H

#ifdef __cplusplus
#define HUBRASDK_EXTERN_C extern "C"
#else
#define HUBRASDK_EXTERN_C
#endif

#if defined(HUBRASDK_BUILDING_LIBRARY)
#define HUBRASDK_API HUBRASDK_EXTERN_C __attribute__((visibility("default")))
#else
#define HUBRASDK_API HUBRASDK_EXTERN_C
#endif

#endif /* HUBRASDK_EXPORT_H */
