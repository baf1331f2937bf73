/*
 * Checks that a skeleton setup starts out blank, keeps its own copy of the info it is built from,
 * and owns the nodes, chains, colliders and meshes placed in its lists. Elements go in as unique
 * pointers, so clearing a list or destroying the setup also frees them. The mesh test repeats the
 * clearing checks one level down, on the vertices and triangles a mesh holds.
 */
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using KalvoSDK::MeshSetup;
using KalvoSDK::SkeletonSetup;

bool AllBytesZero(const void* data, std::size_t size)
{
    const std::vector<unsigned char> zeros(size, 0);
    return std::memcmp(data, zeros.data(), size) == 0;
}

TEST(SkeletonSetupTest, DefaultSetupHasAZeroInfoAndEmptyLists)
{
    // Built over dirty memory, so that zero bytes are the constructor's doing.
    alignas(SkeletonSetup) unsigned char storage[sizeof(SkeletonSetup)];
    std::memset(storage, 0xAB, sizeof(storage));
    // Placement new allocates nothing, so the object lives in the local buffer and needs the
    // explicit destructor call below.
    SkeletonSetup* setup = new (storage) SkeletonSetup();
    EXPECT_TRUE(AllBytesZero(&setup->info, sizeof(setup->info)));
    EXPECT_TRUE(setup->nodes.empty());
    EXPECT_TRUE(setup->chains.empty());
    EXPECT_TRUE(setup->colliders.empty());
    EXPECT_TRUE(setup->meshes.empty());
    setup->~SkeletonSetup();
}

TEST(SkeletonSetupTest, SetupFromInfoCopiesItAndOwnsWhatItHolds)
{
    SkeletonSetupInfo info;
    SkeletonSetupInfo_Init(&info);
    info.id = 7;
    info.type = SkeletonType_Hand;
    info.settings.targetType = SkeletonTargetType_GloveData;
    info.settings.skeletonTargetGloveData.gloveID = 0x1234;
    std::strcpy(info.name, "glove skeleton");

    SkeletonSetup setup(info);
    // Compares whole objects, so padding and the bytes after the name's terminator must match too.
    EXPECT_EQ(std::memcmp(&setup.info, &info, sizeof(info)), 0);
    // Changing the source afterwards tells a copy from a reference: the setup must still read 7,
    // not 8.
    info.id = 8;
    EXPECT_EQ(setup.info.id, 7u);

    auto node = std::make_unique<NodeSetup>();
    NodeSetup_Init(node.get());
    setup.nodes.push_back(std::move(node));
    auto chain = std::make_unique<ChainSetup>();
    ChainSetup_Init(chain.get());
    setup.chains.push_back(std::move(chain));
    auto collider = std::make_unique<ColliderSetup>();
    ColliderSetup_Init(collider.get());
    setup.colliders.push_back(std::move(collider));
    auto mesh = std::make_unique<MeshSetup>(3);
    // The mesh is filled before the move into the setup, because the local pointer is null
    // afterwards.
    mesh->vertices.push_back(std::make_unique<Vertex>());
    mesh->triangles.push_back(std::make_unique<Triangle>());
    setup.meshes.push_back(std::move(mesh));

    // Each clear empties its own list only.
    setup.ClearNodes();
    EXPECT_TRUE(setup.nodes.empty());
    EXPECT_EQ(setup.chains.size(), 1u);
    setup.ClearChains();
    EXPECT_TRUE(setup.chains.empty());
    EXPECT_EQ(setup.colliders.size(), 1u);
    setup.ClearColliders();
    EXPECT_TRUE(setup.colliders.empty());
    EXPECT_EQ(setup.meshes.size(), 1u);
    setup.ClearMeshes();
    EXPECT_TRUE(setup.meshes.empty());
    // What is left is released by the destructor (the sanitizer build checks
    // for leaks).
    setup.nodes.push_back(std::make_unique<NodeSetup>());
}

TEST(SkeletonSetupTest, MeshKeepsItsIDAndClearsItsLists)
{
    const MeshSetup unnamed;
    EXPECT_EQ(unnamed.id, 0u);
    EXPECT_EQ(unnamed.value1, 0u);
    EXPECT_EQ(unnamed.value2, 0u);

    MeshSetup mesh(42);
    EXPECT_EQ(mesh.id, 42u);
    for (int i = 0; i < 3; ++i)
    {
        mesh.vertices.push_back(std::make_unique<Vertex>());
        mesh.triangles.push_back(std::make_unique<Triangle>());
    }
    // With three of each added, clearing the vertices must leave 0 vertices and 3 triangles.
    mesh.ClearVertices();
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_EQ(mesh.triangles.size(), 3u);
    mesh.ClearTriangles();
    EXPECT_TRUE(mesh.triangles.empty());
    // Clearing both lists must not reset the identity given at construction.
    EXPECT_EQ(mesh.id, 42u);
}
} // namespace
