/*
 * Skeleton output, ergonomics and gesture records of the Kalvo Hubra SDK.
 * Stream callbacks receive a small info record; the items are then read
 * with the query functions.
 */
#ifndef HUBRASDK_SKELETON_TYPES_H
#define HUBRASDK_SKELETON_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkExport.h"
#include "HubraSdkTypes.h"

#define HUBRASDK_MAX_ERGONOMICS_ENTRIES 32      /* gloves or users per ergonomics stream */
#define HUBRASDK_MAX_GESTURE_PROBABILITIES 64   /* gesture window of GestureProbabilities */

/** Argument of the skeleton and raw-skeleton stream callbacks. */
typedef struct SkeletonStreamInfo
{
    KalvoTimestamp publishTime;
    uint32_t skeletonsCount;
} SkeletonStreamInfo;

/** One skeleton of the latest skeleton stream. */
typedef struct SkeletonInfo
{
    uint32_t id;
    uint32_t nodesCount;
    KalvoTimestamp publishTime; /* not written by the query */
} SkeletonInfo;

/** One raw skeleton (one per glove) of the latest raw-skeleton stream. */
typedef struct RawSkeletonInfo
{
    uint32_t gloveId;
    uint32_t nodesCount;
    KalvoTimestamp publishTime; /* not written by the query */
} RawSkeletonInfo;

/** One node of a skeleton or raw skeleton with its transform. */
typedef struct SkeletonNode
{
    uint32_t id;
    KalvoTransform transform;
} SkeletonNode;

/** Description of one raw-skeleton node. parentId is the id of the node's parent, the node's own id for the root. Nodes whose name contains "_sensor" get no description, and the nodes right below one name it as their parent. */
typedef struct NodeInfo
{
    uint32_t nodeId;
    uint32_t parentId;
    ChainType chainType;
    Side side;
    FingerJointType fingerJointType;
} NodeInfo;

/** Joint angles in degrees of one glove, or of one user when isUserID is true; indexed by ErgonomicsDataType. */
typedef struct ErgonomicsData
{
    uint32_t id;
    bool isUserID;
    float data[HUBRASDK_MAX_ERGONOMICS_DATA];
} ErgonomicsData;

/** Argument of the ergonomics stream callback. */
typedef struct ErgonomicsStream
{
    KalvoTimestamp publishTime;
    ErgonomicsData data[HUBRASDK_MAX_ERGONOMICS_ENTRIES];
    uint32_t dataCount; /* number of valid entries of data */
} ErgonomicsStream;

/** Argument of the gesture stream callback. */
typedef struct GestureStreamInfo
{
    KalvoTimestamp publishTime;
    uint32_t gestureProbabilitiesCount;
} GestureStreamInfo;

/** Probability of one gesture. */
typedef struct GestureProbability
{
    uint32_t id;
    float probability;
} GestureProbability;

/**
 * Gesture probabilities of one glove, or of one user when isUserID is true:
 * totalGestureCount is the number the engine holds, gestureData a window of
 * at most 64 of them and gestureCount its number of valid entries.
 */
typedef struct GestureProbabilities
{
    uint32_t id;
    bool isUserID;
    uint32_t totalGestureCount;
    GestureProbability gestureData[HUBRASDK_MAX_GESTURE_PROBABILITIES];
    uint32_t gestureCount;
} GestureProbabilities;

/** Sets the time and count to 0. */
HUBRASDK_API void SkeletonStreamInfo_Init(SkeletonStreamInfo* p_Record);
/** Sets id, count and time to 0. */
HUBRASDK_API void SkeletonInfo_Init(SkeletonInfo* p_Record);
/** Sets id, count and time to 0. */
HUBRASDK_API void RawSkeletonInfo_Init(RawSkeletonInfo* p_Record);
/** Sets the id to 0 and the identity transform. */
HUBRASDK_API void SkeletonNode_Init(SkeletonNode* p_Record);
/** Sets the two ids to 0; chain type, side and finger joint type are left unchanged. */
HUBRASDK_API void NodeInfo_Init(NodeInfo* p_Record);
/** Sets the id, flag and all joint angles to 0. */
HUBRASDK_API void ErgonomicsData_Init(ErgonomicsData* p_Record);
/** Sets the time and count to 0 and initialises the 32 entries. */
HUBRASDK_API void ErgonomicsStream_Init(ErgonomicsStream* p_Record);
/** Sets the time and count to 0. */
HUBRASDK_API void GestureStreamInfo_Init(GestureStreamInfo* p_Record);
/** Sets id and probability to 0. */
HUBRASDK_API void GestureProbability_Init(GestureProbability* p_Record);
/** Sets ids, flag and counts to 0 and initialises the 64 entries. */
HUBRASDK_API void GestureProbabilities_Init(GestureProbabilities* p_Record);

#endif /* HUBRASDK_SKELETON_TYPES_H */
