// Initialisers of the skeleton output, ergonomics and gesture records.
#include "HubraSdkSkeletonTypes.h"

// p_Record must point to a record, because it is written through straight away, here and in the
// other initialisers below.
void SkeletonStreamInfo_Init(SkeletonStreamInfo* p_Record)
{
    KalvoTimestamp_Init(&p_Record->publishTime);
    p_Record->skeletonsCount = 0;
}

void SkeletonInfo_Init(SkeletonInfo* p_Record)
{
    p_Record->id = 0;
    p_Record->nodesCount = 0;
    KalvoTimestamp_Init(&p_Record->publishTime);
}

void RawSkeletonInfo_Init(RawSkeletonInfo* p_Record)
{
    p_Record->gloveId = 0;
    p_Record->nodesCount = 0;
    KalvoTimestamp_Init(&p_Record->publishTime);
}

void SkeletonNode_Init(SkeletonNode* p_Record)
{
    p_Record->id = 0;
    KalvoTransform_Init(&p_Record->transform);
}

void NodeInfo_Init(NodeInfo* p_Record)
{
    // Chain type, side and finger joint type are left as the caller had them.
    p_Record->nodeId = 0;
    p_Record->parentId = 0;
}

void ErgonomicsData_Init(ErgonomicsData* p_Record)
{
    p_Record->id = 0;
    p_Record->isUserID = false;
    // The loop runs over the array's full declared size and takes each element by reference; a
    // loop by value would zero copies and leave the record as it was.
    for (float& value : p_Record->data)
    {
        value = 0.0f;
    }
}

void ErgonomicsStream_Init(ErgonomicsStream* p_Record)
{
    KalvoTimestamp_Init(&p_Record->publishTime);
    // Each slot is reset although dataCount ends at 0, so a slot that a caller starts using later
    // holds id 0, isUserID false and zero values, not leftovers.
    for (ErgonomicsData& data : p_Record->data)
    {
        ErgonomicsData_Init(&data);
    }
    p_Record->dataCount = 0;
}

void GestureStreamInfo_Init(GestureStreamInfo* p_Record)
{
    KalvoTimestamp_Init(&p_Record->publishTime);
    p_Record->gestureProbabilitiesCount = 0;
}

void GestureProbability_Init(GestureProbability* p_Record)
{
    p_Record->id = 0;
    p_Record->probability = 0.0f;
}

void GestureProbabilities_Init(GestureProbabilities* p_Record)
{
    p_Record->id = 0;
    p_Record->isUserID = false;
    p_Record->totalGestureCount = 0;
    // Covers the whole array, as gestureCount and totalGestureCount are separate fields and
    // neither limits what is reset here.
    for (GestureProbability& probability : p_Record->gestureData)
    {
        GestureProbability_Init(&probability);
    }
    p_Record->gestureCount = 0;
}
