/* Builds text frames in a fixed buffer, keeps the library's latest log lines in a small ring, and
   turns stop signals into a flag. A frame goes through ScreenBegin, any number of AddLine calls
   and then ScreenShow; DemoAddLogLines copies the ring into the same frame. The ring is the state
   shared between threads and is guarded by s_LogMutex. The feature macro stands before the first
   header because the system headers read it when they are included. */
#define _POSIX_C_SOURCE 200809L

#include "DemoSupport.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define DEMO_LOG_LINES 4
#define DEMO_LOG_LINE_SIZE 160

static const char* s_Name = "HubraDemo";

/* The library's last log lines; the log callback runs on any thread. */
static pthread_mutex_t s_LogMutex = PTHREAD_MUTEX_INITIALIZER;
static char s_LogLines[DEMO_LOG_LINES][DEMO_LOG_LINE_SIZE];
static int s_LogSeverities[DEMO_LOG_LINES];
/* Counts the lines stored so far, not the lines held: the next one goes to slot s_LogCount %
   DEMO_LOG_LINES, over the oldest once the ring is full. */
static unsigned s_LogCount;

volatile sig_atomic_t g_StopRequested = 0;

void DemoSetName(const char* p_Name)
{
    /* Only the pointer is kept, so the string must outlive every later message. */
    s_Name = p_Name;
}

const char* DemoName(void)
{
    return s_Name;
}

const char* ResultName(SdkResult p_Result)
{
    switch (p_Result)
    {
    case SdkResult_Success: return "success";
    case SdkResult_Error: return "the operation failed";
    case SdkResult_InvalidArgument: return "invalid argument";
    case SdkResult_ArgumentSizeMismatch: return "size, index or length does not fit";
    case SdkResult_SdkNotInitialized: return "the library is not initialised";
    case SdkResult_DataNotAvailable: return "data not available";
    case SdkResult_FunctionCalledAtWrongTime: return "called at the wrong time";
    case SdkResult_InvalidId: return "unknown id";
    case SdkResult_NullPointer: return "null pointer";
    case SdkResult_NoSession: return "not connected, or no coordinate system";
    case SdkResult_NotAvailableInThisEdition: return "not available in this edition";
    default: return "unknown result";
    }
}

bool Check(SdkResult p_Result, const char* p_Call)
{
    if (p_Result == SdkResult_Success)
    {
        return true;
    }
    fprintf(stderr, "%s: %s failed: %d (%s)\n", s_Name, p_Call, (int)p_Result, ResultName(p_Result));
    return false;
}

const char* FamilyName(DeviceFamilyType p_Family)
{
    switch (p_Family)
    {
    case DeviceFamilyType_Tarvi1: return "Tarvi 1";
    case DeviceFamilyType_Tarvi2: return "Tarvi 2";
    case DeviceFamilyType_TarviX: return "Tarvi X";
    case DeviceFamilyType_Tarvi3: return "Tarvi3";
    case DeviceFamilyType_Veldra: return "Veldra";
    case DeviceFamilyType_VeldraPro: return "Veldra Pro";
    case DeviceFamilyType_VeldraProPrecision: return "Veldra Pro Precision";
    case DeviceFamilyType_VeldraProHaptics: return "Veldra Pro Haptics";
    case DeviceFamilyType_VeldraProPrecisionHaptics: return "Veldra Pro Precision Haptics";
    case DeviceFamilyType_NotSupported: return "not supported";
    default: return "unknown";
    }
}

const char* SideName(Side p_Side)
{
    switch (p_Side)
    {
    case Side_Left: return "left";
    case Side_Right: return "right";
    case Side_Centre: return "centre";
    default: return "no side";
    }
}

double Now(void)
{
    /* The monotonic clock ignores changes to the wall clock; its start is arbitrary, so only
       differences between two calls mean anything. */
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

void SleepMilliseconds(long p_Milliseconds)
{
    struct timespec pause;
    pause.tv_sec = p_Milliseconds / 1000;
    /* nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500 ms
       becomes 1 s and 500000000 ns. */
    pause.tv_nsec = (p_Milliseconds % 1000) * 1000000L;
    nanosleep(&pause, NULL);
}

static void OnStopSignal(int p_Signal)
{
    (void)p_Signal;
    /* Setting a sig_atomic_t flag is all that is done here, since little else may be called from a
       signal handler. */
    g_StopRequested = 1;
}

static void StopSignals(sigset_t* p_Set)
{
    sigemptyset(p_Set);
    sigaddset(p_Set, SIGINT);
    sigaddset(p_Set, SIGTERM);
}

void DemoBlockStopSignals(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnStopSignal;
    /* SA_RESTART resumes interrupted reads and writes, but nanosleep still returns early, so a
       stop request cuts SleepMilliseconds short. */
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    sigset_t signals;
    StopSignals(&signals);
    /* A signal that arrives while blocked stays pending and reaches the handler after
       DemoUnblockStopSignals. */
    pthread_sigmask(SIG_BLOCK, &signals, NULL);
}

void DemoUnblockStopSignals(void)
{
    sigset_t signals;
    StopSignals(&signals);
    pthread_sigmask(SIG_UNBLOCK, &signals, NULL);
}

void ScreenBegin(Screen* p_Screen, bool p_Terminal)
{
    p_Screen->used = 0;
    p_Screen->text[0] = '\0';
    p_Screen->terminal = p_Terminal;
}

void AddLine(Screen* p_Screen, const char* p_Format, ...)
{
    const size_t room = sizeof(p_Screen->text) - p_Screen->used;
    /* Below 8 bytes the line is dropped whole, which also keeps the subtractions of 5 and 6 below
       from wrapping around. */
    if (room < 8)
    {
        return;
    }
    va_list arguments;
    va_start(arguments, p_Format);
    /* The 5 bytes held back cover the 3-byte clear sequence, the newline and the final null. */
    int written = vsnprintf(p_Screen->text + p_Screen->used, room - 5, p_Format, arguments);
    va_end(arguments);
    if (written < 0)
    {
        return;
    }
    /* vsnprintf returns the length the full text would have had, so a cut line counts as the room
       - 6 characters really stored. With room = 100, a 200-character line adds 94. */
    p_Screen->used += (size_t)written < room - 5 ? (size_t)written : room - 6;
    if (p_Screen->terminal)
    {
        /* Clears to the end of the row, so a shorter line leaves nothing of the longer one drawn
           there before. */
        memcpy(p_Screen->text + p_Screen->used, "\033[K", 3);
        p_Screen->used += 3;
    }
    p_Screen->text[p_Screen->used++] = '\n';
    p_Screen->text[p_Screen->used] = '\0';
}

void ScreenShow(const Screen* p_Screen)
{
    if (p_Screen->terminal)
    {
        /* Cursor home, the lines (each clearing its rest), then clear below. */
        fputs("\033[H", stdout);
        fwrite(p_Screen->text, 1, p_Screen->used, stdout);
        fputs("\033[J", stdout);
    }
    else
    {
        fwrite(p_Screen->text, 1, p_Screen->used, stdout);
        fputs("\n", stdout);
    }
    fflush(stdout);
}

static void OnLog(int p_Severity, const char* p_Text, uint32_t p_Length)
{
    if (p_Text == NULL)
    {
        return;
    }
    /* The text is handled by its length and needs no terminator; the cap leaves one byte for the
       null added below. */
    size_t length = p_Length < DEMO_LOG_LINE_SIZE - 1 ? p_Length : DEMO_LOG_LINE_SIZE - 1;
    /* AddLine ends each line itself, so a trailing line break kept here would put a gap in the
       frame. */
    while (length > 0 && (p_Text[length - 1] == '\n' || p_Text[length - 1] == '\r'))
    {
        --length;
    }
    pthread_mutex_lock(&s_LogMutex);
    const unsigned slot = s_LogCount % DEMO_LOG_LINES;
    memcpy(s_LogLines[slot], p_Text, length);
    s_LogLines[slot][length] = '\0';
    s_LogSeverities[slot] = p_Severity;
    ++s_LogCount;
    pthread_mutex_unlock(&s_LogMutex);
}

bool DemoKeepLogLines(void)
{
    return Check(HubraSdk_RegisterCallbackForOnLog(&OnLog), "HubraSdk_RegisterCallbackForOnLog");
}

void DemoAddLogLines(Screen* p_Screen)
{
    static const char* const severities[] = {"debug", "info", "warning", "error"};
    /* Held while the lines are formatted, so OnLog cannot overwrite a slot being read; a logging
       thread waits that long. */
    pthread_mutex_lock(&s_LogMutex);
    if (s_LogCount > 0)
    {
        AddLine(p_Screen, "");
        AddLine(p_Screen, "Latest log lines");
        const unsigned shown = s_LogCount < DEMO_LOG_LINES ? s_LogCount : DEMO_LOG_LINES;
        for (unsigned i = 0; i < shown; ++i)
        {
            /* Goes from the oldest kept line to the newest: after 6 lines with 4 slots, i = 0 to 3
               reads slots 2, 3, 0, 1. */
            const unsigned slot = (s_LogCount - shown + i) % DEMO_LOG_LINES;
            const int severity = s_LogSeverities[slot];
            /* A severity outside the table's 0 to 3 is shown as "log" rather than used as an
               index. */
            AddLine(p_Screen, "  [%s] %.120s", severity >= 0 && severity <= 3 ? severities[severity] : "log",
                    s_LogLines[slot]);
        }
    }
    pthread_mutex_unlock(&s_LogMutex);
}
