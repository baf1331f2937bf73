/*
 * Result codes returned by every exported HubraSdk_ function.
 */
#ifndef HUBRASDK_RESULT_H
#define HUBRASDK_RESULT_H

typedef enum SdkResult
{
    SdkResult_Success = 0,                   /* the call did what it was asked */
    SdkResult_Error = 1,                     /* the operation failed */
    SdkResult_InvalidArgument = 2,           /* an argument was refused, or a target buffer is missing or empty */
    SdkResult_ArgumentSizeMismatch = 3,      /* a size, index or buffer length does not fit */
    SdkResult_SdkNotInitialized = 5,         /* no connection exists yet */
    SdkResult_DataNotAvailable = 7,          /* the requested data does not exist (yet) */
    SdkResult_FunctionCalledAtWrongTime = 10,/* the call is not allowed in the current state */
    SdkResult_InvalidId = 13,                /* no object has the given id */
    SdkResult_NullPointer = 14,              /* a required pointer argument was null */
    SdkResult_NoSession = 16,                /* no session or no coordinate system was set up */
    SdkResult_NotAvailableInThisEdition = 20, /* this edition does not offer the operation */
    /* Keep the enumeration 32 bits wide and signed: every int a caller
       passes is a value of the type. */
    SdkResult_MinEnum = (-0x7FFFFFFF - 1),
    SdkResult_MaxEnum = 0x7FFFFFFF
} SdkResult;

#endif /* HUBRASDK_RESULT_H */
