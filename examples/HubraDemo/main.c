/*
 * HubraDemo: drives KalvoSDK through its C functions the way an application
 * does and shows, live, what the engine makes of a simulated glove.
 *
 *   HubraDemo [seconds]     run for the given number of seconds (default 10);
 *                           Ctrl-C stops earlier.
 *
 * The sequence: create the connection, set the coordinate system, register
 * the stream callbacks, connect (which starts the engine inside this
 * process), hand the engine the simulated glove, load the built-in left hand
 * skeleton for the first user once the engine has made a user for the glove,
 * show the landscape, the ergonomics and the skeleton while they stream,
 * then unload, disconnect and shut down.
 *
 * The callbacks run on a thread of the engine. They copy what they receive
 * into the demo's state under a mutex; the main thread draws from a copy of
 * that state. Nothing is drawn from a callback.
 *
 * Exit status: 0 when every stream arrived (a landscape listing the glove,
 * raw skeletons, ergonomics and skeleton data), 1 when one did not, 2 when a
 * library call failed or the arguments are wrong.
 */
#define _POSIX_C_SOURCE 200809L

#include <HubraSdk.h>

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

#define DEMO_NAME "HubraDemo"
#define DEMO_DEFAULT_SECONDS 10
#define DEMO_MAX_GLOVES 8
#define DEMO_MAX_USERS 8
#define DEMO_MAX_NODES 64
#define DEMO_ANGLES_PER_HAND 20

/* ---------------------------------------------------------------------- */
/* The state the callbacks fill and the main thread draws                  */
/* ---------------------------------------------------------------------- */

typedef struct DemoGlove
{
    uint32_t id;
    DeviceFamilyType family;
    Side side;
    DevicePairedState paired;
    bool excluded;
} DemoGlove;

typedef struct DemoUser
{
    uint32_t id;
    char name[HUBRASDK_MAX_USER_NAME_SIZE];
    uint32_t leftGloveId;
    uint32_t rightGloveId;
} DemoUser;

typedef struct DemoState
{
    /* Stream counters. */
    unsigned landscapes;
    unsigned landscapesWithGlove;
    unsigned rawSkeletonStreams;
    unsigned ergonomicsStreams;
    unsigned skeletonStreams;

    /* The latest landscape. */
    Version engineVersion;
    DemoGlove gloves[DEMO_MAX_GLOVES];
    uint32_t gloveCount;
    DemoUser users[DEMO_MAX_USERS];
    uint32_t userCount;
    uint32_t loadedSkeletonCount;

    /* The first raw skeleton of the latest raw skeleton stream. */
    uint32_t rawSkeletonCount;
    uint32_t rawGloveId;
    uint32_t rawNodeCount;

    /* The ergonomics of the first glove of the latest ergonomics stream. */
    bool haveErgonomics;
    uint32_t ergonomicsGloveId;
    float angles[HUBRASDK_MAX_ERGONOMICS_DATA];

    /* The first skeleton of the latest skeleton stream. */
    uint32_t skeletonId;
    uint32_t skeletonNodeCount;
    SkeletonNode skeletonNodes[DEMO_MAX_NODES];
} DemoState;

static pthread_mutex_t s_StateMutex = PTHREAD_MUTEX_INITIALIZER;
static DemoState s_State;

/* ---------------------------------------------------------------------- */
/* Callbacks (engine thread)                                               */
/*                                                                         */
/* Queries run before the mutex is taken, so that it is held only while   */
/* the state is copied.                                                    */
/* ---------------------------------------------------------------------- */

static void OnLandscape(const Landscape* p_Landscape)
{
    if (p_Landscape == NULL)
    {
        return;
    }
    pthread_mutex_lock(&s_StateMutex);
    ++s_State.landscapes;
    s_State.engineVersion = p_Landscape->settings.hubraVersion;

    const DeviceLandscape* devices = &p_Landscape->gloveDevices;
    s_State.gloveCount = 0;
    for (uint32_t i = 0; i < devices->gloveCount && i < HUBRASDK_MAX_GLOVES && s_State.gloveCount < DEMO_MAX_GLOVES;
         ++i)
    {
        DemoGlove* glove = &s_State.gloves[s_State.gloveCount++];
        glove->id = devices->gloves[i].id;
        glove->family = devices->gloves[i].familyType;
        glove->side = devices->gloves[i].side;
        glove->paired = devices->gloves[i].pairedState;
        glove->excluded = devices->gloves[i].excluded;
    }
    if (s_State.gloveCount > 0)
    {
        ++s_State.landscapesWithGlove;
    }

    const UserLandscape* users = &p_Landscape->users;
    s_State.userCount = 0;
    for (uint32_t i = 0; i < users->userCount && i < HUBRASDK_MAX_USERS && s_State.userCount < DEMO_MAX_USERS; ++i)
    {
        DemoUser* user = &s_State.users[s_State.userCount++];
        user->id = users->users[i].id;
        snprintf(user->name, sizeof(user->name), "%s", users->users[i].name);
        user->leftGloveId = users->users[i].leftGloveID;
        user->rightGloveId = users->users[i].rightGloveID;
    }
    s_State.loadedSkeletonCount = p_Landscape->skeletons.skeletonCount;
    pthread_mutex_unlock(&s_StateMutex);
}

static void OnRawSkeleton(const SkeletonStreamInfo* p_Info)
{
    if (p_Info == NULL || p_Info->skeletonsCount == 0)
    {
        return;
    }
    RawSkeletonInfo info;
    RawSkeletonInfo_Init(&info);
    if (HubraSdk_GetRawSkeletonInfo(0, &info) != SdkResult_Success)
    {
        return;
    }
    pthread_mutex_lock(&s_StateMutex);
    ++s_State.rawSkeletonStreams;
    s_State.rawSkeletonCount = p_Info->skeletonsCount;
    s_State.rawGloveId = info.gloveId;
    s_State.rawNodeCount = info.nodesCount;
    pthread_mutex_unlock(&s_StateMutex);
}

static void OnSkeleton(const SkeletonStreamInfo* p_Info)
{
    if (p_Info == NULL || p_Info->skeletonsCount == 0)
    {
        return;
    }
    SkeletonInfo info;
    SkeletonInfo_Init(&info);
    if (HubraSdk_GetSkeletonInfo(0, &info) != SdkResult_Success || info.nodesCount == 0 ||
        info.nodesCount > DEMO_MAX_NODES)
    {
        return;
    }
    SkeletonNode nodes[DEMO_MAX_NODES];
    if (HubraSdk_GetSkeletonData(0, nodes, info.nodesCount) != SdkResult_Success)
    {
        return;
    }
    pthread_mutex_lock(&s_StateMutex);
    ++s_State.skeletonStreams;
    s_State.skeletonId = info.id;
    s_State.skeletonNodeCount = info.nodesCount;
    memcpy(s_State.skeletonNodes, nodes, sizeof(SkeletonNode) * info.nodesCount);
    pthread_mutex_unlock(&s_StateMutex);
}

static void OnErgonomics(const ErgonomicsStream* p_Stream)
{
    if (p_Stream == NULL)
    {
        return;
    }
    for (uint32_t i = 0; i < p_Stream->dataCount && i < HUBRASDK_MAX_ERGONOMICS_ENTRIES; ++i)
    {
        const ErgonomicsData* data = &p_Stream->data[i];
        if (data->isUserID)
        {
            continue;
        }
        pthread_mutex_lock(&s_StateMutex);
        ++s_State.ergonomicsStreams;
        s_State.haveErgonomics = true;
        s_State.ergonomicsGloveId = data->id;
        memcpy(s_State.angles, data->data, sizeof(s_State.angles));
        pthread_mutex_unlock(&s_StateMutex);
        return;
    }
}

/* ---------------------------------------------------------------------- */
/* Results and names                                                       */
/* ---------------------------------------------------------------------- */

static const char* PairedName(DevicePairedState p_State)
{
    switch (p_State)
    {
    case DevicePairedState_Paired: return "paired";
    case DevicePairedState_Unpaired: return "unpaired";
    case DevicePairedState_Pairing: return "pairing";
    default: return "";
    }
}

/* The five fingers and the four angles of each, in ErgonomicsDataType order
   (the right hand's angles follow the left hand's 20). */
static const char* const s_FingerNames[5] = {"Thumb", "Index", "Middle", "Ring", "Pinky"};
static const char* const s_ThumbAngleNames[4] = {"MCP spread", "MCP stretch", "PIP stretch", "DIP stretch"};
static const char* const s_FingerAngleNames[4] = {"spread", "MCP stretch", "PIP stretch", "DIP stretch"};

/* ---------------------------------------------------------------------- */
/* The loaded skeleton's layout                                            */
/* ---------------------------------------------------------------------- */

/* Node names and parents of the skeleton the demo loads, read from its
   setup before loading (loading clears the setup slot). Main thread only. */
typedef struct DemoLayout
{
    uint32_t count;
    uint32_t ids[DEMO_MAX_NODES];
    uint32_t parents[DEMO_MAX_NODES];
    char names[DEMO_MAX_NODES][64];
} DemoLayout;

static DemoLayout s_Layout;

static int LayoutIndexOf(uint32_t p_NodeId)
{
    for (uint32_t i = 0; i < s_Layout.count; ++i)
    {
        if (s_Layout.ids[i] == p_NodeId)
        {
            return (int)i;
        }
    }
    return -1;
}

static KalvoVec3 Rotate(KalvoQuaternion p_Q, KalvoVec3 p_V)
{
    /* v + 2w(u x v) + 2u x (u x v), u = (x, y, z) */
    const float tx = 2.0f * (p_Q.y * p_V.z - p_Q.z * p_V.y);
    const float ty = 2.0f * (p_Q.z * p_V.x - p_Q.x * p_V.z);
    const float tz = 2.0f * (p_Q.x * p_V.y - p_Q.y * p_V.x);
    KalvoVec3 result;
    result.x = p_V.x + p_Q.w * tx + (p_Q.y * tz - p_Q.z * ty);
    result.y = p_V.y + p_Q.w * ty + (p_Q.z * tx - p_Q.x * tz);
    result.z = p_V.z + p_Q.w * tz + (p_Q.x * ty - p_Q.y * tx);
    return result;
}

static KalvoQuaternion Multiply(KalvoQuaternion p_A, KalvoQuaternion p_B)
{
    KalvoQuaternion result;
    result.w = p_A.w * p_B.w - p_A.x * p_B.x - p_A.y * p_B.y - p_A.z * p_B.z;
    result.x = p_A.w * p_B.x + p_A.x * p_B.w + p_A.y * p_B.z - p_A.z * p_B.y;
    result.y = p_A.w * p_B.y - p_A.x * p_B.z + p_A.y * p_B.w + p_A.z * p_B.x;
    result.z = p_A.w * p_B.z + p_A.x * p_B.y - p_A.y * p_B.x + p_A.z * p_B.w;
    return result;
}

/* Skeleton-space transform of node p_Index of a stream whose transforms are
   local to the parent: the parent's transform applied to the node's. */
static KalvoTransform ComposedTransform(const SkeletonNode* p_Nodes, uint32_t p_Count, uint32_t p_Index, int p_Depth)
{
    const KalvoTransform local = p_Nodes[p_Index].transform;
    const int layoutIndex = LayoutIndexOf(p_Nodes[p_Index].id);
    if (layoutIndex < 0 || p_Depth > DEMO_MAX_NODES || s_Layout.parents[layoutIndex] == p_Nodes[p_Index].id)
    {
        return local;
    }
    uint32_t parent = p_Count;
    for (uint32_t i = 0; i < p_Count; ++i)
    {
        if (p_Nodes[i].id == s_Layout.parents[layoutIndex])
        {
            parent = i;
            break;
        }
    }
    if (parent == p_Count)
    {
        return local;
    }
    const KalvoTransform above = ComposedTransform(p_Nodes, p_Count, parent, p_Depth + 1);
    KalvoVec3 scaled = local.position;
    scaled.x *= above.scale.x;
    scaled.y *= above.scale.y;
    scaled.z *= above.scale.z;
    const KalvoVec3 offset = Rotate(above.rotation, scaled);
    KalvoTransform result = local;
    result.position.x = above.position.x + offset.x;
    result.position.y = above.position.y + offset.y;
    result.position.z = above.position.z + offset.z;
    result.rotation = Multiply(above.rotation, local.rotation);
    result.scale.x = above.scale.x * local.scale.x;
    result.scale.y = above.scale.y * local.scale.y;
    result.scale.z = above.scale.z * local.scale.z;
    return result;
}

/* Reads the node names and parents of the setup in the slot. */
static bool ReadLayout(uint32_t p_SetupIndex)
{
    SkeletonSetupArraySizes sizes;
    SkeletonSetupArraySizes_Init(&sizes);
    if (!Check(HubraSdk_GetSkeletonSetupArraySizes(p_SetupIndex, &sizes), "HubraSdk_GetSkeletonSetupArraySizes"))
    {
        return false;
    }
    if (sizes.nodesCount == 0 || sizes.nodesCount > DEMO_MAX_NODES)
    {
        fprintf(stderr, DEMO_NAME ": the hand skeleton has %u nodes; the demo shows up to %d\n",
                (unsigned)sizes.nodesCount, DEMO_MAX_NODES);
        return false;
    }
    NodeSetup* nodes = calloc(sizes.nodesCount, sizeof(NodeSetup));
    if (nodes == NULL)
    {
        fprintf(stderr, DEMO_NAME ": out of memory\n");
        return false;
    }
    const bool read = Check(HubraSdk_GetSkeletonSetupNodesArray(p_SetupIndex, nodes, sizes.nodesCount),
                            "HubraSdk_GetSkeletonSetupNodesArray");
    if (read)
    {
        s_Layout.count = sizes.nodesCount;
        for (uint32_t i = 0; i < sizes.nodesCount; ++i)
        {
            s_Layout.ids[i] = nodes[i].id;
            s_Layout.parents[i] = nodes[i].parentID;
            snprintf(s_Layout.names[i], sizeof(s_Layout.names[i]), "%.63s", nodes[i].name);
        }
    }
    free(nodes);
    return read;
}

/* The wrist (the root) and the fingertips are the nodes the demo shows. */
static bool IsShownNode(int p_LayoutIndex)
{
    if (p_LayoutIndex < 0)
    {
        return false;
    }
    const uint32_t index = (uint32_t)p_LayoutIndex;
    return s_Layout.parents[index] == s_Layout.ids[index] || LayoutIndexOf(s_Layout.parents[index]) < 0 ||
           strstr(s_Layout.names[index], "tip") != NULL;
}

/* ---------------------------------------------------------------------- */
/* Drawing (main thread)                                                   */
/* ---------------------------------------------------------------------- */

typedef struct Rates
{
    double since;
    unsigned raw, ergonomics, skeleton;
    double rawPerSecond, ergonomicsPerSecond, skeletonPerSecond;
} Rates;

static void Draw(const DemoState* p_State, Rates* p_Rates, double p_Elapsed, int p_Seconds, bool p_Terminal,
                 const char* p_Status)
{
    static Screen screen;
    ScreenBegin(&screen, p_Terminal);

    const double now = Now();
    if (now - p_Rates->since >= 1.0)
    {
        const double span = now - p_Rates->since;
        p_Rates->rawPerSecond = (p_State->rawSkeletonStreams - p_Rates->raw) / span;
        p_Rates->ergonomicsPerSecond = (p_State->ergonomicsStreams - p_Rates->ergonomics) / span;
        p_Rates->skeletonPerSecond = (p_State->skeletonStreams - p_Rates->skeleton) / span;
        p_Rates->raw = p_State->rawSkeletonStreams;
        p_Rates->ergonomics = p_State->ergonomicsStreams;
        p_Rates->skeleton = p_State->skeletonStreams;
        p_Rates->since = now;
    }

    AddLine(&screen, "KalvoSDK demo with a simulated glove - %.1f s of %d s (Ctrl-C stops)", p_Elapsed, p_Seconds);
    AddLine(&screen, "Engine %u.%u.%u   %s", (unsigned)p_State->engineVersion.major,
         (unsigned)p_State->engineVersion.minor, (unsigned)p_State->engineVersion.patch, p_Status);
    AddLine(&screen, "Streams: %u landscapes, %u raw skeleton (%.0f/s), %u ergonomics (%.0f/s), %u skeleton (%.0f/s)",
         p_State->landscapes, p_State->rawSkeletonStreams, p_Rates->rawPerSecond, p_State->ergonomicsStreams,
         p_Rates->ergonomicsPerSecond, p_State->skeletonStreams, p_Rates->skeletonPerSecond);
    AddLine(&screen, "");

    AddLine(&screen, "Devices");
    if (p_State->gloveCount == 0)
    {
        AddLine(&screen, "  (no glove in the landscape yet)");
    }
    Side shownSide = Side_Left;
    for (uint32_t i = 0; i < p_State->gloveCount; ++i)
    {
        const DemoGlove* glove = &p_State->gloves[i];
        AddLine(&screen, "  glove 0x%08X  %-8s %-6s %s%s", (unsigned)glove->id, FamilyName(glove->family),
             SideName(glove->side), PairedName(glove->paired), glove->excluded ? " excluded" : "");
        if (p_State->haveErgonomics && glove->id == p_State->ergonomicsGloveId && glove->side == Side_Right)
        {
            shownSide = Side_Right;
        }
    }
    AddLine(&screen, "Users");
    if (p_State->userCount == 0)
    {
        AddLine(&screen, "  (no user yet)");
    }
    for (uint32_t i = 0; i < p_State->userCount; ++i)
    {
        const DemoUser* user = &p_State->users[i];
        char left[16] = "none";
        char right[16] = "none";
        if (user->leftGloveId != 0)
        {
            snprintf(left, sizeof(left), "0x%08X", (unsigned)user->leftGloveId);
        }
        if (user->rightGloveId != 0)
        {
            snprintf(right, sizeof(right), "0x%08X", (unsigned)user->rightGloveId);
        }
        AddLine(&screen, "  %-28s id %-10u left glove %-10s right glove %s", user->name, (unsigned)user->id, left, right);
    }
    AddLine(&screen, "");

    if (p_State->haveErgonomics)
    {
        AddLine(&screen, "Ergonomics of glove 0x%08X, %s hand (degrees)", (unsigned)p_State->ergonomicsGloveId,
             SideName(shownSide));
        const int first = shownSide == Side_Right ? DEMO_ANGLES_PER_HAND : 0;
        for (int finger = 0; finger < 5; ++finger)
        {
            const char* const* names = finger == 0 ? s_ThumbAngleNames : s_FingerAngleNames;
            const float* angles = &p_State->angles[first + finger * 4];
            AddLine(&screen, "  %-6s  %-11s %7.1f   %-11s %7.1f   %-11s %7.1f   %-11s %7.1f", s_FingerNames[finger],
                 names[0], angles[0], names[1], angles[1], names[2], angles[2], names[3], angles[3]);
        }
    }
    else
    {
        AddLine(&screen, "Ergonomics: (none yet)");
    }
    AddLine(&screen, "");

    if (p_State->rawSkeletonCount > 0)
    {
        AddLine(&screen, "Raw skeletons: %u, the first of glove 0x%08X with %u nodes", (unsigned)p_State->rawSkeletonCount,
             (unsigned)p_State->rawGloveId, (unsigned)p_State->rawNodeCount);
    }
    else
    {
        AddLine(&screen, "Raw skeletons: (none yet)");
    }
    if (p_State->skeletonNodeCount > 0)
    {
        AddLine(&screen, "Skeleton %u, %u nodes: positions in metres (x, y, z)", (unsigned)p_State->skeletonId,
             (unsigned)p_State->skeletonNodeCount);
        for (uint32_t i = 0; i < p_State->skeletonNodeCount; ++i)
        {
            const int layoutIndex = LayoutIndexOf(p_State->skeletonNodes[i].id);
            if (!IsShownNode(layoutIndex))
            {
                continue;
            }
            const KalvoTransform transform =
                ComposedTransform(p_State->skeletonNodes, p_State->skeletonNodeCount, i, 0);
            AddLine(&screen, "  %-16s %8.4f %8.4f %8.4f", s_Layout.names[layoutIndex], transform.position.x,
                 transform.position.y, transform.position.z);
        }
    }
    else
    {
        AddLine(&screen, "Skeleton: (none yet)");
    }

    DemoAddLogLines(&screen);

    ScreenShow(&screen);
}

/* ---------------------------------------------------------------------- */
/* The run                                                                 */
/* ---------------------------------------------------------------------- */

static void Usage(FILE* p_Out)
{
    fprintf(p_Out,
            "Usage: " DEMO_NAME " [seconds]\n"
            "Runs the engine with a simulated glove for the given number of seconds (default %d)\n"
            "and shows its devices, users, ergonomics and skeleton. Ctrl-C stops earlier.\n",
            DEMO_DEFAULT_SECONDS);
}

/* True when the landscape shows a user holding a glove: the skeleton file
   targets the first user, so it is loaded once that user exists. */
static bool FirstUserHoldsAGlove(const DemoState* p_State)
{
    return p_State->userCount > 0 && (p_State->users[0].leftGloveId != 0 || p_State->users[0].rightGloveId != 0);
}

/* Puts the built-in left hand into setup slot 0, reads its layout and loads
   it; writes the skeleton id. */
static bool LoadHandSkeleton(uint32_t* p_SkeletonId)
{
    uint32_t size = 0;
    const uint8_t* file = KalvoDemo_LeftHandSkeletonFile(&size);
    if (file == NULL)
    {
        fprintf(stderr, DEMO_NAME ": the built-in hand skeleton file is not available\n");
        return false;
    }
    /* The library reads the bytes during the call and keeps no pointer. */
    if (!Check(HubraSdk_GetTemporarySkeletonFromCompressedData(0, 0, (uint8_t*)file, size),
               "HubraSdk_GetTemporarySkeletonFromCompressedData"))
    {
        return false;
    }
    if (!ReadLayout(0))
    {
        return false;
    }
    return Check(HubraSdk_LoadSkeleton(0, p_SkeletonId), "HubraSdk_LoadSkeleton");
}

int main(int p_Argc, char** p_Argv)
{
    DemoSetName(DEMO_NAME);
    int seconds = DEMO_DEFAULT_SECONDS;
    if (p_Argc > 2)
    {
        Usage(stderr);
        return 2;
    }
    if (p_Argc == 2)
    {
        if (strcmp(p_Argv[1], "-h") == 0 || strcmp(p_Argv[1], "--help") == 0)
        {
            Usage(stdout);
            return 0;
        }
        char* end = NULL;
        errno = 0;
        const long value = strtol(p_Argv[1], &end, 10);
        if (errno != 0 || end == p_Argv[1] || *end != '\0' || value < 1 || value > 86400)
        {
            fprintf(stderr, DEMO_NAME ": the number of seconds must be a whole number from 1 to 86400, not '%s'\n",
                    p_Argv[1]);
            Usage(stderr);
            return 2;
        }
        seconds = (int)value;
    }

    /* Ctrl-C (or SIGTERM) stops the main loop the way the end of the run does. */
    DemoBlockStopSignals();

    const bool terminal = isatty(STDOUT_FILENO) == 1;

    /* 1. The connection, the coordinate system and the callbacks. */
    if (!Check(HubraSdk_InitializeIntegrated(), "HubraSdk_InitializeIntegrated"))
    {
        return 2;
    }
    bool ok = DemoKeepLogLines();

    CoordinateSystemVUH coordinates;
    CoordinateSystemVUH_Init(&coordinates);
    coordinates.view = AxisView_NegativeZ;
    coordinates.up = AxisPolarity_PositiveY;
    coordinates.handedness = Side_Left;
    coordinates.unitScale = 1.0f; /* metres */
    /* The built-in hand skeleton holds transforms local to each node's
       parent, and the skeleton stream then delivers local transforms too. */
    ok = ok && Check(HubraSdk_InitializeCoordinateSystemWithVUH(coordinates, false),
                     "HubraSdk_InitializeCoordinateSystemWithVUH");
    ok = ok && Check(HubraSdk_RegisterCallbackForLandscapeStream(&OnLandscape),
                     "HubraSdk_RegisterCallbackForLandscapeStream");
    ok = ok && Check(HubraSdk_RegisterCallbackForRawSkeletonStream(&OnRawSkeleton),
                     "HubraSdk_RegisterCallbackForRawSkeletonStream");
    ok = ok && Check(HubraSdk_RegisterCallbackForSkeletonStream(&OnSkeleton),
                     "HubraSdk_RegisterCallbackForSkeletonStream");
    ok = ok && Check(HubraSdk_RegisterCallbackForErgonomicsStream(&OnErgonomics),
                     "HubraSdk_RegisterCallbackForErgonomicsStream");

    /* 2. Connect: the engine starts inside this process. */
    bool connected = false;
    if (ok)
    {
        ok = Check(HubraSdk_ConnectGRPC(), "HubraSdk_ConnectGRPC");
        connected = ok;
    }
    if (ok && !KalvoDemo_AttachSimulatedGlove())
    {
        fprintf(stderr, DEMO_NAME ": the engine did not take the simulated glove\n");
        ok = false;
    }

    /* Every thread of the engine runs now; a stop request may come in. */
    DemoUnblockStopSignals();

    /* 3. Watch the streams; load the hand skeleton once a user has a glove. */
    uint32_t skeletonId = 0;
    bool skeletonLoaded = false;
    const double start = Now();
    Rates rates;
    memset(&rates, 0, sizeof(rates));
    rates.since = start;
    DemoState snapshot;
    if (terminal && ok)
    {
        fputs("\033[H\033[2J", stdout);
    }
    double lastPlainFrame = -1.0;
    while (ok && !g_StopRequested)
    {
        const double elapsed = Now() - start;
        if (elapsed >= seconds)
        {
            break;
        }
        pthread_mutex_lock(&s_StateMutex);
        snapshot = s_State;
        pthread_mutex_unlock(&s_StateMutex);

        if (!skeletonLoaded && FirstUserHoldsAGlove(&snapshot))
        {
            if (!LoadHandSkeleton(&skeletonId))
            {
                ok = false;
                break;
            }
            skeletonLoaded = true;
        }
        const char* status = skeletonLoaded ? "hand skeleton loaded for the first user"
                                            : "waiting for a user with a glove to load the hand skeleton";
        /* On a terminal the screen is redrawn in place ten times a second;
           into a file or pipe a plain frame goes once a second. */
        if (terminal || elapsed - lastPlainFrame >= 1.0)
        {
            Draw(&snapshot, &rates, elapsed, seconds, terminal, status);
            lastPlainFrame = elapsed;
        }
        SleepMilliseconds(100);
    }
    const double ran = Now() - start;

    /* 4. Unload, disconnect, shut down. */
    if (skeletonLoaded && connected)
    {
        ok = Check(HubraSdk_UnloadSkeleton(skeletonId), "HubraSdk_UnloadSkeleton") && ok;
    }
    if (connected)
    {
        ok = Check(HubraSdk_Disconnect(), "HubraSdk_Disconnect") && ok;
    }
    ok = Check(HubraSdk_ShutDown(), "HubraSdk_ShutDown") && ok;

    pthread_mutex_lock(&s_StateMutex);
    snapshot = s_State;
    pthread_mutex_unlock(&s_StateMutex);

    printf("%s after %.1f s: %u landscapes (%u listing a glove), %u raw skeleton, %u ergonomics and %u skeleton "
           "streams.\n",
           g_StopRequested ? "Stopped" : "Finished", ran, snapshot.landscapes, snapshot.landscapesWithGlove,
           snapshot.rawSkeletonStreams, snapshot.ergonomicsStreams, snapshot.skeletonStreams);
    fflush(stdout);
    if (!ok)
    {
        return 2;
    }

    bool complete = true;
    if (snapshot.landscapesWithGlove == 0)
    {
        fprintf(stderr, DEMO_NAME ": no landscape listing the simulated glove arrived\n");
        complete = false;
    }
    if (snapshot.rawSkeletonStreams == 0)
    {
        fprintf(stderr, DEMO_NAME ": no raw skeleton data arrived\n");
        complete = false;
    }
    if (snapshot.ergonomicsStreams == 0)
    {
        fprintf(stderr, DEMO_NAME ": no ergonomics data arrived\n");
        complete = false;
    }
    if (snapshot.skeletonStreams == 0)
    {
        fprintf(stderr, DEMO_NAME ": no skeleton data arrived%s\n",
                skeletonLoaded ? "" : " (the hand skeleton was never loaded: no user with a glove appeared)");
        complete = false;
    }
    return complete ? 0 : 1;
}
