// Initialisers of the skeleton setup and temporary skeleton records.
#include <cstring>

#include "HubraSdkSkeletonSetupTypes.h"

void SkeletonSetupInfo_Init(SkeletonSetupInfo* p_Record)
{
    p_Record->id = 0;
    p_Record->type = SkeletonType_Invalid;
    SkeletonSettings_Init(&p_Record->settings);
    // Zeroing the whole array, not just its first character, leaves an empty text and no remains
    // of a longer earlier name behind a shorter new one.
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
}

// The data of each target kind is reset even though targetType starts as none, so a caller that
// picks a target type afterwards finds cleared data behind it.
void SkeletonSettings_Init(SkeletonSettings* p_Record)
{
    p_Record->scaleToTarget = false;
    p_Record->useEndPointApproximations = false;
    p_Record->value1 = 0;
    p_Record->targetType = SkeletonTargetType_None;
    SkeletonTargetUserData_Init(&p_Record->skeletonTargetUserData);
    // Has the same effect as SkeletonTargetUserIndexData_Init, which sets this one field; a field
    // added to that record needs a default in both places.
    p_Record->skeletonTargetUserIndexData.userIndex = 0;
    SkeletonTargetAnimationData_Init(&p_Record->skeletonTargetAnimationData);
    SkeletonTargetGloveData_Init(&p_Record->skeletonTargetGloveData);
}

void SkeletonTargetUserData_Init(SkeletonTargetUserData* p_Record)
{
    p_Record->userID = 0;
}

void SkeletonTargetUserIndexData_Init(SkeletonTargetUserIndexData* p_Record)
{
    p_Record->userIndex = 0;
}

void SkeletonTargetAnimationData_Init(SkeletonTargetAnimationData* p_Record)
{
    std::memset(p_Record->id, 0, sizeof(p_Record->id));
}

void SkeletonTargetGloveData_Init(SkeletonTargetGloveData* p_Record)
{
    p_Record->gloveID = 0;
}

// With id and parentID both 0, a single node left at these defaults names itself as its parent,
// which CountSkeletonSetupLevels counts as a root on level 1. Further nodes with the same defaults
// hang under the first one, so callers need to give distinct ids.
void NodeSetup_Init(NodeSetup* p_Record)
{
    p_Record->id = 0;
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
    p_Record->type = NodeType_Invalid;
    KalvoTransform_Init(&p_Record->transform);
    p_Record->parentID = 0;
    NodeSettings_Init(&p_Record->settings);
}

void NodeSettings_Init(NodeSettings* p_Record)
{
    // With no bit set, DescribeNodeSetupNumbersBreach reads none of the four parts below. Filling
    // in a part is not enough to make it count: a caller using ik and leaf also has to store 1 + 8
    // = 9 here.
    p_Record->usedSettings = 0;
    NodeSettingsIK_Init(&p_Record->ik);
    NodeSettingsFoot_Init(&p_Record->foot);
    NodeSettingsRotationOffset_Init(&p_Record->rotationOffset);
    NodeSettingsLeaf_Init(&p_Record->leaf);
}

void NodeSettingsIK_Init(NodeSettingsIK* p_Record)
{
    p_Record->aimOffset = 0.0f;
}

void NodeSettingsFoot_Init(NodeSettingsFoot* p_Record)
{
    p_Record->heightFromGround = 0.0f;
}

void NodeSettingsRotationOffset_Init(NodeSettingsRotationOffset* p_Record)
{
    KalvoQuaternion_Init(&p_Record->value);
}

void NodeSettingsLeaf_Init(NodeSettingsLeaf* p_Record)
{
    KalvoVec3_Init(&p_Record->direction);
    p_Record->length = 0.0f;
}

void ChainSetup_Init(ChainSetup* p_Record)
{
    p_Record->id = 0;
    p_Record->type = ChainType_Invalid;
    // The type, dataType and settings.chainType fields are independent and start out invalid.
    // DescribeChainSetupNumbersBreach goes by settings.chainType, so setting type alone selects no
    // settings part there.
    p_Record->dataType = ChainType_Invalid;
    p_Record->dataIndex = 0;
    p_Record->nodeIdsUsed = 0;
    // The element type is spelled out as a non-const reference, so changing the array to another
    // integer type stops this loop from compiling.
    for (uint32_t& nodeId : p_Record->nodeIDs)
    {
        nodeId = 0;
    }
    ChainSettings_Init(&p_Record->settings);
    p_Record->side = Side_Invalid;
}

// Resets the settings of each chain kind, not of one selected kind, because chainType itself is
// only chosen later. A new settings part needs its own call here, or it keeps whatever the
// caller's memory held.
void ChainSettings_Init(ChainSettings* p_Record)
{
    p_Record->chainType = ChainType_Invalid;
    ChainSettingsPelvis_Init(&p_Record->pelvis);
    ChainSettingsLeg_Init(&p_Record->leg);
    ChainSettingsSpine_Init(&p_Record->spine);
    ChainSettingsNeck_Init(&p_Record->neck);
    ChainSettingsHead_Init(&p_Record->head);
    ChainSettingsArm_Init(&p_Record->arm);
    ChainSettingsShoulder_Init(&p_Record->shoulder);
    ChainSettingsFinger_Init(&p_Record->finger);
    ChainSettingsHand_Init(&p_Record->hand);
    ChainSettingsFoot_Init(&p_Record->foot);
    ChainSettingsToe_Init(&p_Record->toe);
}

void ChainSettingsPelvis_Init(ChainSettingsPelvis* p_Record)
{
    p_Record->hipHeight = 0.0f;
    p_Record->hipBendOffset = 0.0f;
    // Starts at 1, the neutral factor of a multiplication, while the offsets above start at 0, the
    // neutral term of an addition.
    p_Record->thicknessMultiplier = 1.0f;
}

void ChainSettingsLeg_Init(ChainSettingsLeg* p_Record)
{
    p_Record->reverseKneeDirection = false;
    p_Record->kneeRotationOffset = 0.0f;
    p_Record->footForwardOffset = 0.0f;
    p_Record->footSideOffset = 0.0f;
}

void ChainSettingsSpine_Init(ChainSettingsSpine* p_Record)
{
    p_Record->spineBendOffset = 0.0f;
}

void ChainSettingsNeck_Init(ChainSettingsNeck* p_Record)
{
    p_Record->neckBendOffset = 0.0f;
}

void ChainSettingsHead_Init(ChainSettingsHead* p_Record)
{
    p_Record->headPitchOffset = 0.0f;
    p_Record->headYawOffset = 0.0f;
    p_Record->headTiltOffset = 0.0f;
    p_Record->useLeafAtEnd = false;
}

void ChainSettingsArm_Init(ChainSettingsArm* p_Record)
{
    p_Record->armLengthMultiplier = 0.0f;
    p_Record->elbowRotationOffset = 0.0f;
    KalvoVec3_Init(&p_Record->armRotationOffset);
    KalvoVec3_Init(&p_Record->positionMultiplier);
    KalvoVec3_Init(&p_Record->positionOffset);
}

void ChainSettingsShoulder_Init(ChainSettingsShoulder* p_Record)
{
    p_Record->forwardOffset = 0.0f;
    p_Record->shrugOffset = 0.0f;
    p_Record->forwardMultiplier = 0.0f;
    p_Record->shrugMultiplier = 0.0f;
}

void ChainSettingsFinger_Init(ChainSettingsFinger* p_Record)
{
    p_Record->useLeafAtEnd = false;
    // Starts at -1 because 0 is an id that a node can carry, as NodeSetup_Init shows, and so could
    // not stand apart from a real bone.
    p_Record->metacarpalBoneId = -1;
    p_Record->handChainId = 0;
    p_Record->fingerWidth = 0.0f;
}

void ChainSettingsHand_Init(ChainSettingsHand* p_Record)
{
    // Zero is also the id ChainSetup_Init gives a chain, so a cleared slot cannot be told from a
    // reference to chain 0 by its value alone.
    for (int32_t& chainId : p_Record->fingerChainIds)
    {
        chainId = 0;
    }
    p_Record->fingerChainIdsUsed = 0;
    p_Record->handMotion = HandMotion_None;
}

void ChainSettingsFoot_Init(ChainSettingsFoot* p_Record)
{
    for (int32_t& chainId : p_Record->toeChainIds)
    {
        chainId = 0;
    }
    p_Record->toeChainIdsUsed = 0;
}

void ChainSettingsToe_Init(ChainSettingsToe* p_Record)
{
    p_Record->footChainId = 0;
    p_Record->useLeafAtEnd = false;
}

// Resets the sphere, capsule and box parts together, so none of them holds stale numbers whichever
// shape the caller fills in.
void ColliderSetup_Init(ColliderSetup* p_Record)
{
    p_Record->value1 = 0;
    KalvoVec3_Init(&p_Record->vector1);
    KalvoVec3_Init(&p_Record->vector2);
    p_Record->value2 = 0;
    SphereColliderSetup_Init(&p_Record->sphere);
    CapsuleColliderSetup_Init(&p_Record->capsule);
    BoxColliderSetup_Init(&p_Record->box);
}

void SphereColliderSetup_Init(SphereColliderSetup* p_Record)
{
    p_Record->value = 0.0f;
}

void CapsuleColliderSetup_Init(CapsuleColliderSetup* p_Record)
{
    p_Record->value1 = 0.0f;
    p_Record->value2 = 0.0f;
}

void BoxColliderSetup_Init(BoxColliderSetup* p_Record)
{
    KalvoVec3_Init(&p_Record->value);
}

void MeshSetupInfo_Init(MeshSetupInfo* p_Record)
{
    p_Record->id = 0;
    p_Record->vertexCount = 0;
    p_Record->triangleCount = 0;
}

void Vertex_Init(Vertex* p_Record)
{
    KalvoVec3_Init(&p_Record->position);
    p_Record->weightCount = 0;
    // Goes through the full capacity of the array, independent of weightCount, so raising the
    // count later exposes zero weights and not uninitialised ones.
    for (Weight& weight : p_Record->weights)
    {
        Weight_Init(&weight);
    }
}

void Weight_Init(Weight* p_Record)
{
    p_Record->id = 0;
    p_Record->weight = 0.0f;
}

void Triangle_Init(Triangle* p_Record)
{
    // With each index at 0 the corners fall on the same vertex, so the triangle has no area until
    // the caller sets them.
    for (int32_t& vertexIndex : p_Record->vertexIndices)
    {
        vertexIndex = 0;
    }
}

void SkeletonSetupArraySizes_Init(SkeletonSetupArraySizes* p_Record)
{
    p_Record->nodesCount = 0;
    p_Record->chainsCount = 0;
    p_Record->collidersCount = 0;
    p_Record->meshesCount = 0;
}

void TemporarySkeletonInfo_Init(TemporarySkeletonInfo* p_Record)
{
    std::memset(p_Record->name, 0, sizeof(p_Record->name));
    // All 32 bits set, the largest uint32_t value, keeps an unfilled entry apart from index 0, the
    // first position of a zero-based list. Clearing the record with memset would therefore not
    // give the same result.
    p_Record->index = 0xFFFFFFFFu;
}

void TemporarySkeletonsInfoForSession_Init(TemporarySkeletonsInfoForSession* p_Record)
{
    p_Record->sessionId = 0;
    std::memset(p_Record->sessionName, 0, sizeof(p_Record->sessionName));
    p_Record->skeletonCount = 0;
    // Entries beyond skeletonCount are initialised too, so each has an empty name and the index
    // 0xFFFFFFFF.
    for (TemporarySkeletonInfo& info : p_Record->skeletonInfo)
    {
        TemporarySkeletonInfo_Init(&info);
    }
}

void TemporarySkeletonCountForSession_Init(TemporarySkeletonCountForSession* p_Record)
{
    p_Record->sessionId = 0;
    std::memset(p_Record->sessionName, 0, sizeof(p_Record->sessionName));
    p_Record->skeletonCount = 0;
}

void TemporarySkeletonCountForAllSessions_Init(TemporarySkeletonCountForAllSessions* p_Record)
{
    p_Record->sessionsCount = 0;
    for (TemporarySkeletonCountForSession& session : p_Record->temporarySkeletonCountForSessions)
    {
        TemporarySkeletonCountForSession_Init(&session);
    }
}

// The calls nest: each session entry resets its own whole skeletonInfo array, and each of those
// its name. The work is thus the session capacity times the skeleton capacity, however few entries
// are used afterwards.
void TemporarySkeletonSessionsData_Init(TemporarySkeletonSessionsData* p_Record)
{
    p_Record->sessionsCount = 0;
    for (TemporarySkeletonsInfoForSession& session : p_Record->sessionsData)
    {
        TemporarySkeletonsInfoForSession_Init(&session);
    }
}
