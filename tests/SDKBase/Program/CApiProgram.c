/*
 * A C99 application of the SDK: it includes the public header, links the
 * shared library and checks the frame of the C interface. It prints every
 * check that fails and exits non-zero when any did.
 */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <HubraSdk.h>

/* Counts failures instead of stopping at the first, so one run reports them all; main turns the
   count into the exit status. */
static int s_Failures = 0;

static void Check(bool condition, const char* what, int line)
{
    if (!condition)
    {
        fprintf(stderr, "CApiProgram.c:%d: check failed: %s\n", line, what);
        ++s_Failures;
    }
}

/* Has to be a macro: it turns the condition into text and takes the line number of the place where
   it is used, not that of Check. */
#define CHECK(condition) Check((condition), #condition, __LINE__)

/* Keeps the library's log lines out of the test output. */
static void QuietLog(int severity, const char* text, uint32_t length)
{
    (void)severity;
    (void)text;
    (void)length;
}

/* Each output is preset to something other than the expected result, so a function that returns
   the right code but leaves its output alone is caught. */
static void CheckNotOffered(void)
{
    bool flag = true;
    uint32_t number = 0xABABABABu;
    int channel = 0;
    CompleteType completion = CompleteType_Succeeded;
    uint32_t meshIndex = 0;
    PlaybackRecordingProperties properties;
    KalvoTimestamp frameTime;
    SeekFrameInfo seek;

    CHECK(HubraSdk_StartRecording(&flag) == SdkResult_NotAvailableInThisEdition);
    CHECK(!flag);

    /* Set again because the call before has just cleared it. */
    flag = true;
    CHECK(HubraSdk_IsTimecodeRunning(&flag) == SdkResult_NotAvailableInThisEdition);
    CHECK(!flag);

    CHECK(HubraSdk_GetNumberOfAvailableGloves(&number) == SdkResult_NotAvailableInThisEdition);
    CHECK(number == 0);

    number = 0xABABABABu;
    CHECK(HubraSdk_GetNumberOfAvailableTrackers(&number) == SdkResult_NotAvailableInThisEdition);
    CHECK(number == 0);

    CHECK(HubraSdk_GetLtcChannel(&channel) == SdkResult_NotAvailableInThisEdition);
    CHECK(channel == -1);

    CHECK(HubraSdk_StopSequence(1, &completion) == SdkResult_NotAvailableInThisEdition);
    CHECK(completion == CompleteType_Failed);

    CHECK(HubraSdk_AddMeshSetupToSkeletonSetup(0, 0, &meshIndex) == SdkResult_NotAvailableInThisEdition);
    CHECK(meshIndex == 0xFFFFFFFFu);

    /* Both records get the same fill before one goes through the initialiser, so comparing raw
       bytes also covers padding and any bytes the initialiser skips. */
    memset(&properties, 0xAB, sizeof(properties));
    CHECK(HubraSdk_GetCurrentRecordingProperties(&properties) == SdkResult_NotAvailableInThisEdition);
    {
        PlaybackRecordingProperties expected;
        memset(&expected, 0xAB, sizeof(expected));
        PlaybackRecordingProperties_Init(&expected);
        CHECK(memcmp(&properties, &expected, sizeof(properties)) == 0);
    }

    SeekFrameInfo_Init(&seek);
    frameTime.time = 12345u;
    CHECK(HubraSdk_SeekFrame(seek, &frameTime) == SdkResult_NotAvailableInThisEdition);
    CHECK(frameTime.time == 0);

    /* These two have no output, so only the result is checked. */
    CHECK(HubraSdk_RefreshTrackingSystems() == SdkResult_NotAvailableInThisEdition);
    CHECK(HubraSdk_UseTimecodeTimestamps(true) == SdkResult_NotAvailableInThisEdition);
}

/* Called both before and after initialisation, since converting timestamps must work without a
   session. */
static void CheckTimestamps(void)
{
    const uint64_t example = 0x00007E858B6D78FAull; /* 2024-05-17 13:45:30.250 */
    KalvoTimestampInfo info;
    KalvoTimestamp timestamp;

    KalvoTimestampInfo_Init(&info);
    timestamp.time = example;
    CHECK(HubraSdk_GetTimestampInfo(timestamp, &info) == SdkResult_Success);
    CHECK(info.year == 2024);
    CHECK(info.month == 5);
    CHECK(info.day == 17);
    CHECK(info.hour == 13);
    CHECK(info.minute == 45);
    CHECK(info.second == 30);
    CHECK(info.fraction == 250);
    CHECK(!info.timecode);

    /* Cleared first, so the round trip has to rebuild the value from the fields. */
    KalvoTimestamp_Init(&timestamp);
    CHECK(HubraSdk_SetTimestampInfo(&timestamp, info) == SdkResult_Success);
    CHECK(timestamp.time == example);

    info.second = 60;
    CHECK(HubraSdk_SetTimestampInfo(&timestamp, info) == SdkResult_InvalidArgument);
    /* The seconds occupy bits 10 to 15; in the example 0x78FA >> 10 is 30. The rejected 60 is
       stored as 63, all six bits set, so the timestamp is written even though the call fails. */
    CHECK(((timestamp.time >> 10) & 0x3Fu) == 63u);
}

int main(void)
{
    bool connected = true;

    /* Registered first, so that lines logged by the calls below are already swallowed. */
    CHECK(HubraSdk_RegisterCallbackForOnLog(QuietLog) == SdkResult_Success);

    /* Without a connection. */
    CHECK(HubraSdk_GetIsConnectedToHubra(&connected) == SdkResult_SdkNotInitialized);
    /* Unlike the functions not offered, this failing call leaves its output as the caller set it. */
    CHECK(connected);
    CHECK(HubraSdk_ShutDown() == SdkResult_SdkNotInitialized);
    CheckTimestamps();

    CHECK(HubraSdk_InitializeIntegrated() == SdkResult_Success);
    /* Once a session exists, either way of initialising is refused, and the session survives for
       the checks below. */
    CHECK(HubraSdk_InitializeIntegrated() == SdkResult_FunctionCalledAtWrongTime);
    CHECK(HubraSdk_InitializeHubra() == SdkResult_FunctionCalledAtWrongTime);

    CheckNotOffered();
    CheckTimestamps();

    CHECK(HubraSdk_ShutDown() == SdkResult_Success);
    /* The first shut-down brings back the state before initialisation, so the second gets the same
       answer as the call at the top. */
    CHECK(HubraSdk_ShutDown() == SdkResult_SdkNotInitialized);
    CHECK(HubraSdk_RegisterCallbackForOnLog(NULL) == SdkResult_Success);

    if (s_Failures != 0)
    {
        fprintf(stderr, "%d checks failed\n", s_Failures);
        return 1;
    }
    printf("CApiProgram: all checks passed\n");
    return 0;
}
