#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "HubraSdkSkeletonSetupTypes.h"

namespace KalvoSDK
{
// One mesh of a skeleton setup: the id it was added with and its vertices and
// triangles, each an owned copy of the application's record, in the order
// added.
class MeshSetup
{
public:
    MeshSetup() = default;
    explicit MeshSetup(uint32_t meshID);

    MeshSetup(const MeshSetup&) = delete;
    MeshSetup& operator=(const MeshSetup&) = delete;
    MeshSetup(MeshSetup&&) = default;
    MeshSetup& operator=(MeshSetup&&) = default;

    // Destroy every vertex / triangle and empty the list.
    void ClearVertices();
    void ClearTriangles();

    uint32_t id = 0;
    // Kept for the layout of the record; always 0 and not read.
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::vector<std::unique_ptr<Vertex>> vertices;
    std::vector<std::unique_ptr<Triangle>> triangles;
};

// One skeleton setup as the application builds it: its setup info and owned
// copies of its nodes, chains, colliders and meshes, each list in the order
// added. The skeleton file stores the info, the nodes and the chains.
//
// Plain data: no lock. Whoever shares a setup between threads guards it.
class SkeletonSetup
{
public:
    // Every byte of the info zero, padding included, and empty lists.
    SkeletonSetup();
    // A copy of the info and empty lists.
    explicit SkeletonSetup(const SkeletonSetupInfo& setupInfo);

    SkeletonSetup(const SkeletonSetup&) = delete;
    SkeletonSetup& operator=(const SkeletonSetup&) = delete;
    SkeletonSetup(SkeletonSetup&&) = default;
    SkeletonSetup& operator=(SkeletonSetup&&) = default;

    // Destroy the elements of one list and empty it (a mesh takes its
    // vertices and triangles along).
    void ClearNodes();
    void ClearChains();
    void ClearColliders();
    void ClearMeshes();

    SkeletonSetupInfo info{};
    std::vector<std::unique_ptr<NodeSetup>> nodes;
    std::vector<std::unique_ptr<ChainSetup>> chains;
    std::vector<std::unique_ptr<ColliderSetup>> colliders;
    std::vector<std::unique_ptr<MeshSetup>> meshes;
};
} // namespace KalvoSDK
