/*
 * Sets up a skeleton setup's info on construction and empties its owned lists on request. Clearing
 * a list destroys its elements, so raw pointers taken from it are dangling afterwards.
 */
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

#include "SDKBase/Records/RecordText.h"

#include <cstring>

namespace KalvoSDK
{
MeshSetup::MeshSetup(uint32_t meshID) : id(meshID)
{
}

void MeshSetup::ClearVertices()
{
    vertices.clear();
}

void MeshSetup::ClearTriangles()
{
    triangles.clear();
}

SkeletonSetup::SkeletonSetup()
{
    // Reaches the padding bytes too, which the member's own {} initialiser need not zero.
    std::memset(&info, 0, sizeof(info));
}

SkeletonSetup::SkeletonSetup(const SkeletonSetupInfo& setupInfo) : info(setupInfo)
{
    // Texts given in full, without a terminating zero, come back terminated.
    HubraLite::TerminateText(info.name);
    HubraLite::TerminateText(info.settings.skeletonTargetAnimationData.id);
}

void SkeletonSetup::ClearNodes()
{
    nodes.clear();
}

void SkeletonSetup::ClearChains()
{
    chains.clear();
}

void SkeletonSetup::ClearColliders()
{
    colliders.clear();
}

void SkeletonSetup::ClearMeshes()
{
    meshes.clear();
}
} // namespace KalvoSDK
