#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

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
    std::memset(&info, 0, sizeof(info));
}

SkeletonSetup::SkeletonSetup(const SkeletonSetupInfo& setupInfo) : info(setupInfo)
{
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
