/*
 * HubraShareDemo: one glove shared between two processes through the
 * component functions, the way two applications on two hosts share one.
 *
 *   HubraShareDemo serve [seconds]   runs the device component (Devices_)
 *                                    with a simulated glove and the
 *                                    host-to-host component (InterHubra_) as
 *                                    a net device that serves it, until the
 *                                    seconds pass or Ctrl-C (or SIGTERM).
 *   HubraShareDemo watch [seconds]   runs the host-to-host component as a
 *                                    client, connects to the net device on
 *                                    this machine and shows the glove's
 *                                    frames live for the given seconds
 *                                    (default 10; Ctrl-C stops earlier).
 *
 * The two sides meet at the net device's port of the host-to-host settings
 * file ("netDevicePort" of KalvoHubra.InterHubra.json in the settings
 * directory, 26985 without one), which both read, on 127.0.0.1 (or the
 * file's "bindAddress" when it names one address; "" and "0.0.0.0", every
 * address, are dialled at 127.0.0.1): on one machine no discovery broadcast
 * is needed. The stream callback runs on a network
 * thread of the library; it copies what it receives into the watcher's
 * state under a mutex, and the main thread draws from a copy.
 *
 * Exit status of watch: 0 when frames with the glove and its device
 * landscape arrived, 1 when they did not (it says which), 2 when a library
 * call failed or the arguments are wrong. Exit status of serve: 0 when it
 * served and shut down, 2 when a library call failed or the arguments are
 * wrong.
 */
#define _POSIX_C_SOURCE 200809L

#include <HubraSdk.h>
#include <HubraSdkDevices.h>
#include <HubraSdkInterHubra.h>

#include <errno.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "DemoSupport.h"
#include "SimulatedGlove.h"

#define SHARE_NAME "HubraShareDemo"
#define SHARE_DEFAULT_SECONDS 10
#define SHARE_ADDRESS_SIZE HUBRASDK_MAX_IP_ADDRESS_SIZE
#define SHARE_MAX_GLOVES 8

/* Where the net device serves: what the settings file says (main thread). */
static char s_Address[SHARE_ADDRESS_SIZE];
static uint16_t s_Port;

/* ---------------------------------------------------------------------- */
/* Serving                                                                 */
/* ---------------------------------------------------------------------- */

static bool CheckComponent(int p_Result, const char* p_Call)
{
    return Check((SdkResult)p_Result, p_Call);
}

/* Reads the net device's address and port from the settings file. */
static bool ReadEndpoint(void)
{
    if (!KalvoDemo_NetDeviceEndpoint(s_Address, sizeof(s_Address), &s_Port))
    {
        fprintf(stderr, SHARE_NAME ": the net device's address and port could not be read\n");
        return false;
    }
    return true;
}

static int Serve(int p_Seconds)
{
    DemoBlockStopSignals();
    /* The library's log lines are kept, not printed. */
    if (!DemoKeepLogLines())
    {
        return 2;
    }
    if (!ReadEndpoint())
    {
        return 2;
    }
    bool devices = CheckComponent(Devices_Initialize(), "Devices_Initialize");
    bool ok = devices;
    if (ok && !KalvoDemo_AttachSimulatedGloveToDevices())
    {
        fprintf(stderr, SHARE_NAME ": the device component did not take the simulated glove\n");
        ok = false;
    }
    ok = ok && CheckComponent(Devices_Start(), "Devices_Start");
    bool interHubra = ok && CheckComponent(InterHubra_Initialize(), "InterHubra_Initialize");
    ok = interHubra && CheckComponent(InterHubra_Start(), "InterHubra_Start");
    /* From now on the device component hands the net device every frame. */
    ok = ok && CheckComponent(InterHubra_SetIsNetDevice(true), "InterHubra_SetIsNetDevice");
    DemoUnblockStopSignals();

    if (ok)
    {
        printf(SHARE_NAME ": serving the simulated glove as a net device on port %u\n", (unsigned)s_Port);
        fflush(stdout);
    }
    const double start = Now();
    while (ok && !g_StopRequested && Now() - start < p_Seconds)
    {
        SleepMilliseconds(100);
    }
    if (interHubra)
    {
        ok = CheckComponent(InterHubra_ShutDown(), "InterHubra_ShutDown") && ok;
    }
    if (devices)
    {
        ok = CheckComponent(Devices_ShutDown(), "Devices_ShutDown") && ok;
    }
    printf(SHARE_NAME ": the net device %s after %.1f s\n", ok ? "stopped" : "failed", Now() - start);
    return ok ? 0 : 2;
}

/* ---------------------------------------------------------------------- */
/* Watching: the state the stream callback fills (network thread)          */
/* ---------------------------------------------------------------------- */

typedef struct ShareState
{
    unsigned frames;
    unsigned framesWithGlove;
    unsigned landscapes;
    unsigned landscapesWithGlove;

    /* The gloves of the latest device landscape. */
    uint32_t landscapeGloveCount;
    uint32_t landscapeGloveIds[SHARE_MAX_GLOVES];
    DeviceFamilyType landscapeFamilies[SHARE_MAX_GLOVES];
    Side landscapeSides[SHARE_MAX_GLOVES];

    /* The latest sample of the first glove. */
    bool haveGlove;
    Glove glove;
} ShareState;

static pthread_mutex_t s_StateMutex = PTHREAD_MUTEX_INITIALIZER;
static ShareState s_State;

static void OnStream(uint32_t p_NetId, const InterHubraStreamInfo* p_Frame)
{
    (void)p_NetId;
    if (p_Frame == NULL)
    {
        return;
    }
    Glove gloves[SHARE_MAX_GLOVES];
    const uint32_t gloveCount = p_Frame->gloveCount;
    const bool haveGloves = gloveCount > 0 && gloveCount <= SHARE_MAX_GLOVES &&
                            InterHubra_GetInterHubraStreamGloveData(gloves, gloveCount) == SdkResult_Success;

    pthread_mutex_lock(&s_StateMutex);
    ++s_State.frames;
    if (haveGloves)
    {
        ++s_State.framesWithGlove;
        s_State.haveGlove = true;
        s_State.glove = gloves[0];
    }
    if (p_Frame->hasDeviceLandscape)
    {
        const DeviceLandscape* landscape = &p_Frame->deviceLandscape;
        ++s_State.landscapes;
        s_State.landscapeGloveCount = 0;
        for (uint32_t i = 0; i < landscape->gloveCount && i < HUBRASDK_MAX_GLOVES && i < SHARE_MAX_GLOVES; ++i)
        {
            s_State.landscapeGloveIds[i] = landscape->gloves[i].id;
            s_State.landscapeFamilies[i] = landscape->gloves[i].familyType;
            s_State.landscapeSides[i] = landscape->gloves[i].side;
            ++s_State.landscapeGloveCount;
        }
        if (s_State.landscapeGloveCount > 0)
        {
            ++s_State.landscapesWithGlove;
        }
    }
    pthread_mutex_unlock(&s_StateMutex);
}

/* The connection's net id and address text once it is connected, else 0. */
static uint32_t Connection(char* p_Address, size_t p_Size)
{
    static NetDevicesLandscape s_Landscape;
    if (InterHubra_GetNetDeviceLandscapeData(&s_Landscape) != SdkResult_Success || s_Landscape.netDeviceCount == 0 ||
        strcmp(s_Landscape.netDevices[0].ipAddress, "DISCONNECTED") == 0)
    {
        return 0;
    }
    snprintf(p_Address, p_Size, "%.63s (%.63s)", s_Landscape.netDevices[0].ipAddress,
             s_Landscape.netDevices[0].hostName);
    return s_Landscape.netDevices[0].id;
}

/* ---------------------------------------------------------------------- */
/* Watching: drawing (main thread)                                         */
/* ---------------------------------------------------------------------- */

static void DrawShare(const ShareState* p_State, uint32_t p_NetId, const char* p_Address, double p_Elapsed,
                      int p_Seconds, bool p_Terminal, double p_FramesPerSecond)
{
    static Screen screen;
    ScreenBegin(&screen, p_Terminal);
    AddLine(&screen, "KalvoSDK sharing demo: a glove of another process - %.1f s of %d s (Ctrl-C stops)", p_Elapsed,
            p_Seconds);
    if (p_NetId == 0)
    {
        AddLine(&screen, "Connecting to the net device at %s port %u ...", s_Address, (unsigned)s_Port);
    }
    else
    {
        AddLine(&screen, "Connected to net device %u at %s", (unsigned)p_NetId, p_Address);
    }
    AddLine(&screen, "Frames: %u received (%.0f/s), %u with gloves, %u with a device landscape", p_State->frames,
            p_FramesPerSecond, p_State->framesWithGlove, p_State->landscapes);
    AddLine(&screen, "");

    AddLine(&screen, "Devices of the net device");
    if (p_State->landscapeGloveCount == 0)
    {
        AddLine(&screen, "  (no device landscape yet)");
    }
    for (uint32_t i = 0; i < p_State->landscapeGloveCount; ++i)
    {
        AddLine(&screen, "  glove 0x%08X  %-8s %s", (unsigned)p_State->landscapeGloveIds[i],
                FamilyName(p_State->landscapeFamilies[i]), SideName(p_State->landscapeSides[i]));
    }
    AddLine(&screen, "");

    if (!p_State->haveGlove)
    {
        AddLine(&screen, "Glove data: (none yet)");
    }
    else
    {
        const Glove* glove = &p_State->glove;
        AddLine(&screen, "Latest sample of glove 0x%08X (%s, %s hand)", (unsigned)glove->id,
                FamilyName(glove->familyType), SideName(glove->side));
        static const char* const fingers[5] = {"Thumb", "Index", "Middle", "Ring", "Pinky"};
        const float* flex = glove->rawType == GloveRawType_Tarvi ? glove->tarviFlex : glove->tarvi3Flex;
        for (int finger = 0; finger < 5; ++finger)
        {
            AddLine(&screen, "  %-6s  flex MCP %7.3f   PIP %7.3f", fingers[finger], flex[finger * 2],
                    flex[finger * 2 + 1]);
        }
        const KalvoQuaternion imu = glove->rawType == GloveRawType_Tarvi ? glove->tarviImus[0] : glove->tarvi3Imus[0];
        AddLine(&screen, "  IMU 0  w %6.3f  x %6.3f  y %6.3f  z %6.3f", imu.w, imu.x, imu.y, imu.z);
    }
    DemoAddLogLines(&screen);
    ScreenShow(&screen);
}

static int Watch(int p_Seconds)
{
    DemoBlockStopSignals();
    bool initialized = DemoKeepLogLines() && ReadEndpoint() &&
                       CheckComponent(InterHubra_Initialize(), "InterHubra_Initialize");
    bool ok = initialized &&
              CheckComponent(InterHubra_RegisterCallbackForInterHubraStream(&OnStream),
                             "InterHubra_RegisterCallbackForInterHubraStream") &&
              CheckComponent(InterHubra_Start(), "InterHubra_Start");
    DemoUnblockStopSignals();

    InterHubraPeerInfo netDevice;
    memset(&netDevice, 0, sizeof(netDevice));
    snprintf(netDevice.name, sizeof(netDevice.name), "%s", "net device");
    snprintf(netDevice.address, sizeof(netDevice.address), "%s", s_Address);
    netDevice.port = s_Port;

    const bool terminal = isatty(STDOUT_FILENO) == 1;
    if (terminal && ok)
    {
        fputs("\033[H\033[2J", stdout);
    }
    const double start = Now();
    double lastPlainFrame = -1.0;
    double rateSince = start;
    unsigned rateFrames = 0;
    double framesPerSecond = 0.0;
    uint32_t netId = 0;
    char address[160] = "";
    ShareState snapshot;
    memset(&snapshot, 0, sizeof(snapshot));
    while (ok && !g_StopRequested)
    {
        const double now = Now();
        const double elapsed = now - start;
        if (elapsed >= p_Seconds)
        {
            break;
        }
        /* Asked again until the connection stands: the net device may still
           be starting, and the client takes connects from its first tick on. */
        if (netId == 0 && (netId = Connection(address, sizeof(address))) == 0)
        {
            ok = CheckComponent(InterHubra_ConnectToNetDevice(netDevice), "InterHubra_ConnectToNetDevice");
        }
        pthread_mutex_lock(&s_StateMutex);
        snapshot = s_State;
        pthread_mutex_unlock(&s_StateMutex);
        if (now - rateSince >= 1.0)
        {
            framesPerSecond = (snapshot.frames - rateFrames) / (now - rateSince);
            rateFrames = snapshot.frames;
            rateSince = now;
        }
        if (terminal || elapsed - lastPlainFrame >= 1.0)
        {
            DrawShare(&snapshot, netId, address, elapsed, p_Seconds, terminal, framesPerSecond);
            lastPlainFrame = elapsed;
        }
        SleepMilliseconds(100);
    }
    const double ran = Now() - start;
    if (netId != 0)
    {
        ok = CheckComponent(InterHubra_DisconnectFromNetDevice(netDevice), "InterHubra_DisconnectFromNetDevice") && ok;
    }
    if (initialized)
    {
        ok = CheckComponent(InterHubra_ShutDown(), "InterHubra_ShutDown") && ok;
    }

    pthread_mutex_lock(&s_StateMutex);
    snapshot = s_State;
    pthread_mutex_unlock(&s_StateMutex);
    printf("%s after %.1f s: %u frames (%u with gloves), %u device landscapes (%u listing a glove).\n",
           g_StopRequested ? "Stopped" : "Finished", ran, snapshot.frames, snapshot.framesWithGlove,
           snapshot.landscapes, snapshot.landscapesWithGlove);
    fflush(stdout);
    if (!ok)
    {
        return 2;
    }
    bool complete = true;
    if (netId == 0)
    {
        fprintf(stderr, SHARE_NAME ": no connection to the net device at %s port %u\n", s_Address, (unsigned)s_Port);
        complete = false;
    }
    if (snapshot.framesWithGlove == 0)
    {
        fprintf(stderr, SHARE_NAME ": no frame with the glove's data arrived\n");
        complete = false;
    }
    if (snapshot.landscapesWithGlove == 0)
    {
        fprintf(stderr, SHARE_NAME ": no device landscape listing the glove arrived\n");
        complete = false;
    }
    return complete ? 0 : 1;
}

/* ---------------------------------------------------------------------- */
/* Arguments                                                               */
/* ---------------------------------------------------------------------- */

static void Usage(FILE* p_Out)
{
    fprintf(p_Out,
            "Usage: " SHARE_NAME " serve [seconds]\n"
            "       " SHARE_NAME " watch [seconds]\n"
            "serve: serves a simulated glove as a net device (Ctrl-C stops).\n"
            "watch: connects to the net device on this machine and shows the glove's frames live\n"
            "       (default %d seconds; Ctrl-C stops earlier).\n",
            SHARE_DEFAULT_SECONDS);
}

int main(int p_Argc, char** p_Argv)
{
    DemoSetName(SHARE_NAME);
    if (p_Argc == 2 && (strcmp(p_Argv[1], "-h") == 0 || strcmp(p_Argv[1], "--help") == 0))
    {
        Usage(stdout);
        return 0;
    }
    if (p_Argc < 2 || p_Argc > 3 || (strcmp(p_Argv[1], "serve") != 0 && strcmp(p_Argv[1], "watch") != 0))
    {
        Usage(stderr);
        return 2;
    }
    int seconds = SHARE_DEFAULT_SECONDS;
    if (p_Argc == 3)
    {
        char* end = NULL;
        errno = 0;
        const long value = strtol(p_Argv[2], &end, 10);
        if (errno != 0 || end == p_Argv[2] || *end != '\0' || value < 1 || value > 86400)
        {
            fprintf(stderr, SHARE_NAME ": the number of seconds must be a whole number from 1 to 86400, not '%s'\n",
                    p_Argv[2]);
            Usage(stderr);
            return 2;
        }
        seconds = (int)value;
    }
    return strcmp(p_Argv[1], "serve") == 0 ? Serve(seconds) : Watch(seconds);
}
