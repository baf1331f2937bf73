/*
 * Skeleton setup records of the Kalvo Hubra SDK: the skeleton's id, type,
 * settings and name, its nodes, chains, colliders and meshes, and the
 * temporary skeleton records. Node and chain records are copied whole.
 */
#ifndef HUBRASDK_SKELETON_SETUP_TYPES_H
#define HUBRASDK_SKELETON_SETUP_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#include "HubraSdkExport.h"
#include "HubraSdkTypes.h"

#define HUBRASDK_MAX_SKELETON_NAME_SIZE 256
#define HUBRASDK_MAX_NODE_SETUP_NAME_SIZE 256
#define HUBRASDK_MAX_ANIMATION_ID_SIZE 32
#define HUBRASDK_MAX_CHAIN_NODES 32
#define HUBRASDK_MAX_SUB_CHAINS 10            /* finger chains of a hand, toe chains of a foot */
#define HUBRASDK_MAX_VERTEX_WEIGHTS 4
#define HUBRASDK_TRIANGLE_VERTEX_COUNT 3
#define HUBRASDK_MAX_TEMPORARY_SKELETON_NAME_SIZE 256
#define HUBRASDK_MAX_SESSION_NAME_SIZE 256
#define HUBRASDK_MAX_TEMPORARY_SKELETONS_PER_SESSION 32
#define HUBRASDK_MAX_TEMPORARY_SKELETON_SESSIONS 8

/*
 * Limits of a skeleton setup. A setup holds at most HUBRASDK_MAX_SKELETON_NODES
 * nodes and HUBRASDK_MAX_SKELETON_CHAINS chains, and its node tree is at most
 * HUBRASDK_MAX_SKELETON_DEPTH levels deep (a root alone is one level; a node
 * hangs under the first node added before it whose id is its parent id).
 * A skeleton file holds at most HUBRASDK_MAX_SKELETON_FILE_SIZE bytes; every
 * setup within the limits whose names are printable ASCII writes a file within
 * it. Real skeletons stay far below: a full body with both hands has a few
 * hundred nodes, about 40 chains and some 30 levels.
 */
#define HUBRASDK_MAX_SKELETON_NODES 2048
#define HUBRASDK_MAX_SKELETON_CHAINS 256
#define HUBRASDK_MAX_SKELETON_DEPTH 256
#define HUBRASDK_MAX_SKELETON_FILE_SIZE (2 * 1024 * 1024)

/*
 * Numbers of a skeleton. Every number of a node record that the skeleton
 * reads (its position, rotation and scale, and the settings parts that
 * usedSettings names) is finite, and no component of a position, a scale or
 * a leaf setting (direction and length) has a magnitude above
 * HUBRASDK_MAX_SKELETON_COORDINATE. Every float of the settings part of a
 * chain record that settings.chainType selects is finite. A rotation is taken
 * as a unit quaternion: one of another length is scaled to length 1, and a
 * zero one means no rotation. A scale component of zero, negative zero or
 * denormal size is carried as given: the node flattens everything below it
 * on that axis. Positions and scales compound down the node tree, so the
 * skeleton built from a setup is held to the same bound once more, in
 * metres (the coordinate system's unit scale applied): every node's world
 * position and world scale, leaf nodes included. The error line of such a
 * refusal names the first node beyond the bound with its world position,
 * scale and rotation in the application's units and axes, and the bound in
 * those units too. Hand skeletons are a few centimetres to a few metres; the
 * bound keeps every sum, product and square of the retargeting within what a
 * float holds.
 */
#define HUBRASDK_MAX_SKELETON_COORDINATE 1.0e6f

/** Target of a skeleton driven by a user given by id. */
typedef struct SkeletonTargetUserData
{
    uint32_t userID;
} SkeletonTargetUserData;

/** Target of a skeleton driven by a user given by index. */
typedef struct SkeletonTargetUserIndexData
{
    uint32_t userIndex;
} SkeletonTargetUserIndexData;

/** Target of a skeleton driven by an animation, given by name. */
typedef struct SkeletonTargetAnimationData
{
    char id[HUBRASDK_MAX_ANIMATION_ID_SIZE];
} SkeletonTargetAnimationData;

/** Target of a skeleton driven by a glove given by id. */
typedef struct SkeletonTargetGloveData
{
    uint32_t gloveID;
} SkeletonTargetGloveData;

/** Settings of a skeleton; targetType selects which target record applies. */
typedef struct SkeletonSettings
{
    bool scaleToTarget;
    bool useEndPointApproximations;
    uint32_t value1;
    SkeletonTargetType targetType;
    SkeletonTargetUserData skeletonTargetUserData;
    SkeletonTargetUserIndexData skeletonTargetUserIndexData;
    SkeletonTargetAnimationData skeletonTargetAnimationData;
    SkeletonTargetGloveData skeletonTargetGloveData;
} SkeletonSettings;

/**
 * A skeleton setup. Loading a setup whose id names a loaded skeleton replaces
 * that skeleton; any other id (0 included) gets a new id.
 */
typedef struct SkeletonSetupInfo
{
    uint32_t id;
    SkeletonType type;
    SkeletonSettings settings;
    char name[HUBRASDK_MAX_SKELETON_NAME_SIZE];
} SkeletonSetupInfo;

/** Inverse kinematics settings of a node. */
typedef struct NodeSettingsIK
{
    float aimOffset;
} NodeSettingsIK;

/** Foot settings of a node; height in metres times the unit scale. */
typedef struct NodeSettingsFoot
{
    float heightFromGround;
} NodeSettingsFoot;

/** Rotation offset of a node. */
typedef struct NodeSettingsRotationOffset
{
    KalvoQuaternion value;
} NodeSettingsRotationOffset;

/** Leaf settings of a node: direction and length of the bone's end. */
typedef struct NodeSettingsLeaf
{
    KalvoVec3 direction;
    float length;
} NodeSettingsLeaf;

/**
 * Optional per-node settings. usedSettings is a bit set of the parts that
 * apply: 1 ik, 2 foot, 4 rotationOffset, 8 leaf.
 */
typedef struct NodeSettings
{
    uint32_t usedSettings;
    NodeSettingsIK ik;
    NodeSettingsFoot foot;
    NodeSettingsRotationOffset rotationOffset;
    NodeSettingsLeaf leaf;
} NodeSettings;

/** One node of a skeleton setup. */
typedef struct NodeSetup
{
    uint32_t id; /* unique in the skeleton */
    char name[HUBRASDK_MAX_NODE_SETUP_NAME_SIZE];
    NodeType type;
    KalvoTransform transform; /* world or local as the session's world-coordinates flag says */
    uint32_t parentID;
    NodeSettings settings;
} NodeSetup;

/** Settings of a pelvis chain. */
typedef struct ChainSettingsPelvis
{
    float hipHeight;
    float hipBendOffset;
    float thicknessMultiplier;
} ChainSettingsPelvis;

/** Settings of a leg chain. */
typedef struct ChainSettingsLeg
{
    bool reverseKneeDirection;
    float kneeRotationOffset;
    float footForwardOffset;
    float footSideOffset;
} ChainSettingsLeg;

/** Settings of a spine chain. */
typedef struct ChainSettingsSpine
{
    float spineBendOffset;
} ChainSettingsSpine;

/** Settings of a neck chain. */
typedef struct ChainSettingsNeck
{
    float neckBendOffset;
} ChainSettingsNeck;

/** Settings of a head chain. */
typedef struct ChainSettingsHead
{
    float headPitchOffset;
    float headYawOffset;
    float headTiltOffset;
    bool useLeafAtEnd;
} ChainSettingsHead;

/** Settings of an arm chain. */
typedef struct ChainSettingsArm
{
    float armLengthMultiplier;
    float elbowRotationOffset;
    KalvoVec3 armRotationOffset;
    KalvoVec3 positionMultiplier;
    KalvoVec3 positionOffset;
} ChainSettingsArm;

/** Settings of a shoulder chain. */
typedef struct ChainSettingsShoulder
{
    float forwardOffset;
    float shrugOffset;
    float forwardMultiplier;
    float shrugMultiplier;
} ChainSettingsShoulder;

/** Settings of a finger chain; metacarpalBoneId is -1 when there is no metacarpal node. */
typedef struct ChainSettingsFinger
{
    bool useLeafAtEnd;
    int32_t metacarpalBoneId;
    int32_t handChainId;
    float fingerWidth;
} ChainSettingsFinger;

/** Settings of a hand chain. */
typedef struct ChainSettingsHand
{
    int32_t fingerChainIds[HUBRASDK_MAX_SUB_CHAINS];
    int32_t fingerChainIdsUsed; /* number of valid entries of fingerChainIds */
    HandMotion handMotion;
} ChainSettingsHand;

/** Settings of a foot chain. */
typedef struct ChainSettingsFoot
{
    int32_t toeChainIds[HUBRASDK_MAX_SUB_CHAINS];
    int32_t toeChainIdsUsed; /* number of valid entries of toeChainIds */
} ChainSettingsFoot;

/** Settings of a toe chain. */
typedef struct ChainSettingsToe
{
    int32_t footChainId;
    bool useLeafAtEnd;
} ChainSettingsToe;

/**
 * Settings of a chain. chainType selects the part that applies: Arm arm,
 * Leg leg, Neck neck, Spine spine, the five finger types finger, Pelvis
 * pelvis, Head head, Shoulder shoulder, Hand hand, Foot foot, Toe toe; any
 * other value means no settings.
 */
typedef struct ChainSettings
{
    ChainType chainType;
    ChainSettingsPelvis pelvis;
    ChainSettingsLeg leg;
    ChainSettingsSpine spine;
    ChainSettingsNeck neck;
    ChainSettingsHead head;
    ChainSettingsArm arm;
    ChainSettingsShoulder shoulder;
    ChainSettingsFinger finger;
    ChainSettingsHand hand;
    ChainSettingsFoot foot;
    ChainSettingsToe toe;
} ChainSettings;

/** One chain of a skeleton setup; nodes are listed from the root side out to the tip. */
typedef struct ChainSetup
{
    uint32_t id;
    ChainType type;
    ChainType dataType;
    uint32_t dataIndex;
    uint32_t nodeIdsUsed; /* number of valid entries of nodeIDs */
    uint32_t nodeIDs[HUBRASDK_MAX_CHAIN_NODES];
    ChainSettings settings;
    Side side;
} ChainSetup;

/** Sphere part of a collider. */
typedef struct SphereColliderSetup
{
    float value;
} SphereColliderSetup;

/** Capsule part of a collider. */
typedef struct CapsuleColliderSetup
{
    float value1;
    float value2;
} CapsuleColliderSetup;

/** Box part of a collider. */
typedef struct BoxColliderSetup
{
    KalvoVec3 value;
} BoxColliderSetup;

/** One collider of a skeleton setup; stored and returned as given. */
typedef struct ColliderSetup
{
    uint32_t value1;
    KalvoVec3 vector1;
    KalvoVec3 vector2;
    uint32_t value2;
    SphereColliderSetup sphere;
    CapsuleColliderSetup capsule;
    BoxColliderSetup box;
} ColliderSetup;

/** One mesh of a skeleton setup. */
typedef struct MeshSetupInfo
{
    uint32_t id; /* the number given when the mesh was added */
    uint32_t vertexCount;
    uint32_t triangleCount;
} MeshSetupInfo;

/** Weight of one node on a vertex. */
typedef struct Weight
{
    uint32_t id;
    float weight;
} Weight;

/** One vertex of a mesh. */
typedef struct Vertex
{
    KalvoVec3 position;
    uint32_t weightCount; /* number of valid entries of weights */
    Weight weights[HUBRASDK_MAX_VERTEX_WEIGHTS];
} Vertex;

/** One triangle of a mesh as three vertex indices. */
typedef struct Triangle
{
    int32_t vertexIndices[HUBRASDK_TRIANGLE_VERTEX_COUNT];
} Triangle;

/** Sizes of one stored setup's lists. */
typedef struct SkeletonSetupArraySizes
{
    uint32_t nodesCount;
    uint32_t chainsCount;
    uint32_t collidersCount;
    uint32_t meshesCount;
} SkeletonSetupArraySizes;

/** One temporary skeleton; index is 0xFFFFFFFF when unset. */
typedef struct TemporarySkeletonInfo
{
    char name[HUBRASDK_MAX_TEMPORARY_SKELETON_NAME_SIZE];
    uint32_t index;
} TemporarySkeletonInfo;

/** The temporary skeletons of one session. */
typedef struct TemporarySkeletonsInfoForSession
{
    uint32_t sessionId;
    char sessionName[HUBRASDK_MAX_SESSION_NAME_SIZE];
    uint32_t skeletonCount; /* number of valid entries of skeletonInfo */
    TemporarySkeletonInfo skeletonInfo[HUBRASDK_MAX_TEMPORARY_SKELETONS_PER_SESSION];
} TemporarySkeletonsInfoForSession;

/** Number of temporary skeletons of one session. */
typedef struct TemporarySkeletonCountForSession
{
    uint32_t sessionId;
    char sessionName[HUBRASDK_MAX_SESSION_NAME_SIZE];
    uint32_t skeletonCount;
} TemporarySkeletonCountForSession;

/** Number of temporary skeletons per session. */
typedef struct TemporarySkeletonCountForAllSessions
{
    uint32_t sessionsCount; /* number of valid entries */
    TemporarySkeletonCountForSession temporarySkeletonCountForSessions[HUBRASDK_MAX_TEMPORARY_SKELETON_SESSIONS];
} TemporarySkeletonCountForAllSessions;

/** The temporary skeletons of every session. */
typedef struct TemporarySkeletonSessionsData
{
    uint32_t sessionsCount; /* number of valid entries of sessionsData */
    TemporarySkeletonsInfoForSession sessionsData[HUBRASDK_MAX_TEMPORARY_SKELETON_SESSIONS];
} TemporarySkeletonSessionsData;

/** Sets id and type to 0, initialises the settings and empties the name. */
HUBRASDK_API void SkeletonSetupInfo_Init(SkeletonSetupInfo* p_Record);
/** Sets flags, value and target type to 0 and initialises the four target records. */
HUBRASDK_API void SkeletonSettings_Init(SkeletonSettings* p_Record);
/** Sets the user id to 0. */
HUBRASDK_API void SkeletonTargetUserData_Init(SkeletonTargetUserData* p_Record);
/** Sets the user index to 0. */
HUBRASDK_API void SkeletonTargetUserIndexData_Init(SkeletonTargetUserIndexData* p_Record);
/** Empties the animation name. */
HUBRASDK_API void SkeletonTargetAnimationData_Init(SkeletonTargetAnimationData* p_Record);
/** Sets the glove id to 0. */
HUBRASDK_API void SkeletonTargetGloveData_Init(SkeletonTargetGloveData* p_Record);
/** Sets id, type and parent to 0, empties the name, sets the identity transform and initialises the settings. */
HUBRASDK_API void NodeSetup_Init(NodeSetup* p_Record);
/** Sets usedSettings to 0 and initialises the four parts. */
HUBRASDK_API void NodeSettings_Init(NodeSettings* p_Record);
/** Sets the aim offset to 0. */
HUBRASDK_API void NodeSettingsIK_Init(NodeSettingsIK* p_Record);
/** Sets the height from the ground to 0. */
HUBRASDK_API void NodeSettingsFoot_Init(NodeSettingsFoot* p_Record);
/** Sets the identity rotation. */
HUBRASDK_API void NodeSettingsRotationOffset_Init(NodeSettingsRotationOffset* p_Record);
/** Sets direction and length to 0. */
HUBRASDK_API void NodeSettingsLeaf_Init(NodeSettingsLeaf* p_Record);
/** Sets ids, types, index and node list to 0, initialises the settings and sets the side to invalid. */
HUBRASDK_API void ChainSetup_Init(ChainSetup* p_Record);
/** Sets the chain type to invalid and initialises every part. */
HUBRASDK_API void ChainSettings_Init(ChainSettings* p_Record);
/** Sets height and bend offset to 0 and the thickness multiplier to 1. */
HUBRASDK_API void ChainSettingsPelvis_Init(ChainSettingsPelvis* p_Record);
/** Sets the flag to false and the offsets to 0. */
HUBRASDK_API void ChainSettingsLeg_Init(ChainSettingsLeg* p_Record);
/** Sets the bend offset to 0. */
HUBRASDK_API void ChainSettingsSpine_Init(ChainSettingsSpine* p_Record);
/** Sets the bend offset to 0. */
HUBRASDK_API void ChainSettingsNeck_Init(ChainSettingsNeck* p_Record);
/** Sets the offsets to 0 and the flag to false. */
HUBRASDK_API void ChainSettingsHead_Init(ChainSettingsHead* p_Record);
/** Sets every value to 0, the length multiplier included. */
HUBRASDK_API void ChainSettingsArm_Init(ChainSettingsArm* p_Record);
/** Sets every value to 0. */
HUBRASDK_API void ChainSettingsShoulder_Init(ChainSettingsShoulder* p_Record);
/** Sets the flag to false, the metacarpal bone id to -1, the hand chain id and width to 0. */
HUBRASDK_API void ChainSettingsFinger_Init(ChainSettingsFinger* p_Record);
/** Sets the finger chain ids, their count and the hand motion to 0. */
HUBRASDK_API void ChainSettingsHand_Init(ChainSettingsHand* p_Record);
/** Sets the toe chain ids and their count to 0. */
HUBRASDK_API void ChainSettingsFoot_Init(ChainSettingsFoot* p_Record);
/** Sets the foot chain id to 0 and the flag to false. */
HUBRASDK_API void ChainSettingsToe_Init(ChainSettingsToe* p_Record);
/** Sets the values and vectors to 0 and initialises the three shapes. */
HUBRASDK_API void ColliderSetup_Init(ColliderSetup* p_Record);
/** Sets the value to 0. */
HUBRASDK_API void SphereColliderSetup_Init(SphereColliderSetup* p_Record);
/** Sets both values to 0. */
HUBRASDK_API void CapsuleColliderSetup_Init(CapsuleColliderSetup* p_Record);
/** Sets the vector to 0. */
HUBRASDK_API void BoxColliderSetup_Init(BoxColliderSetup* p_Record);
/** Sets id and counts to 0. */
HUBRASDK_API void MeshSetupInfo_Init(MeshSetupInfo* p_Record);
/** Sets position and count to 0 and initialises the four weights. */
HUBRASDK_API void Vertex_Init(Vertex* p_Record);
/** Sets id and weight to 0. */
HUBRASDK_API void Weight_Init(Weight* p_Record);
/** Sets the three indices to 0. */
HUBRASDK_API void Triangle_Init(Triangle* p_Record);
/** Sets the four counts to 0. */
HUBRASDK_API void SkeletonSetupArraySizes_Init(SkeletonSetupArraySizes* p_Record);
/** Empties the name and sets the index to 0xFFFFFFFF. */
HUBRASDK_API void TemporarySkeletonInfo_Init(TemporarySkeletonInfo* p_Record);
/** Sets id and count to 0, empties the name and initialises the 32 entries. */
HUBRASDK_API void TemporarySkeletonsInfoForSession_Init(TemporarySkeletonsInfoForSession* p_Record);
/** Sets id and count to 0 and empties the name. */
HUBRASDK_API void TemporarySkeletonCountForSession_Init(TemporarySkeletonCountForSession* p_Record);
/** Sets the count to 0 and initialises the eight entries. */
HUBRASDK_API void TemporarySkeletonCountForAllSessions_Init(TemporarySkeletonCountForAllSessions* p_Record);
/** Sets the count to 0 and initialises the eight entries. */
HUBRASDK_API void TemporarySkeletonSessionsData_Init(TemporarySkeletonSessionsData* p_Record);

#endif /* HUBRASDK_SKELETON_SETUP_TYPES_H */
