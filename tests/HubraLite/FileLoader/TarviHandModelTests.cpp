/*
 * Checks the built-in left and right hand skeletons from their text form to the setup they load
 * as. The text is compared with a fixed layout and with the framed file bytes, then the file goes
 * through the skeleton reader and its nodes, chains and settings are compared with tables. Writing
 * a loaded hand must give the same bytes again, apart from a final line feed. The last test
 * compares the two hands as mirror images and pins single values exactly. Most tests run over one
 * table of both hands, and the loaded setups are owned by the test that asked for them.
 */
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/FileLoader/KSKLLoader.h"
#include "SDKBase/SkeletonSetup/SkeletonSetup.h"
#include "tests/support/LogCapture.h"

namespace TarviHandModelTests
{
namespace
{
using HubraLite::EstimationSystem::Files::TarviHandModel;
using KalvoSDK::SkeletonSetup;
namespace KSKL = HubraLite::FileLoader::KSKL;

using Bytes = std::vector<unsigned char>;

// Copies the enum's bits into a plain number, so fields of different enum types can be compared
// with one table of uint32_t. It always reads four bytes, so the enum must be at least that wide.
template <typename Enum>
uint32_t Raw(const Enum& value)
{
    uint32_t raw = 0;
    std::memcpy(&raw, &value, sizeof(raw));
    return raw;
}

// What differs between the hands. The file and text are held as functions, so each call asks the
// model again, while the static text is a reference and must outlive the row.
struct Hand
{
    const char* description;
    std::function<Bytes()> file;
    std::function<std::string()> text;
    const std::string& staticText;
    std::string name;
    std::string suffix;
    uint32_t side;
};

std::vector<Hand> Hands()
{
    return {
        {"left", &TarviHandModel::GetLeftHandFile, &TarviHandModel::GetLeftHandFileString,
         TarviHandModel::s_LeftHandString, "hand_l", "_l", Side_Left},
        {"right", &TarviHandModel::GetRightHandFile, &TarviHandModel::GetRightHandFileString,
         TarviHandModel::s_RightHandString, "hand_r", "_r", Side_Right},
    };
}

// Uses EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one. A failed read is therefore reported here and the caller must still check for null before
// using the result.
std::unique_ptr<SkeletonSetup> Load(const Bytes& bytes)
{
    SkeletonSetup* setup = nullptr;
    std::string error;
    EXPECT_TRUE(KSKL::FromKSKL(bytes, setup, error)) << error;
    return std::unique_ptr<SkeletonSetup>(setup);
}

TEST(TarviHandModelTest, FilesAreFramedSkeletonFilesOfTheTexts)
{
    for (const Hand& hand : Hands())
    {
        SCOPED_TRACE(hand.description);
        const Bytes file = hand.file();
        const std::string text = hand.text();
        EXPECT_EQ(text, hand.staticText);
        EXPECT_EQ(file, TarviHandModel::ConvertToFileFormat(text));

        // The version bytes are added one char at a time, so the zero byte is kept; inside a C
        // string literal it would end the text. The last character is the first of the document.
        const std::string header = std::string("~4B616C766F20536B656C65746F6E~") + '\x02' + '\x02' + '\x00' + '{';
        // Must hold before the next line steps that far into the file.
        ASSERT_GT(file.size(), header.size());
        EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
        // The frame takes 33 bytes, 30 of header text and 3 of version, so the document starts at
        // index 33.
        EXPECT_EQ(std::string(file.begin() + 33, file.end()), text);
        // Compact, no trailing line feed.
        EXPECT_EQ(text.find_first_of(" \n\r\t"), std::string::npos);
        EXPECT_EQ(text.back(), '}');
    }
    // The model and the loader each have their own header constant, and the two must stay equal
    // for the loader to take these files.
    EXPECT_EQ(TarviHandModel::s_FileHeader, KSKL::s_FileHeader);
    // With no text only the 33 frame bytes remain, with no terminator after them.
    EXPECT_EQ(TarviHandModel::ConvertToFileFormat(""), Bytes({'~', '4', 'B', '6', '1', '6', 'C', '7', '6', '6',
                                                              'F', '2', '0', '5', '3', '6', 'B', '6', '5', '6',
                                                              'C', '6', '5', '7', '4', '6', 'F', '6', 'E', '~',
                                                              2, 2, 0}));
}

TEST(TarviHandModelTest, TextsHoldTheFixedLayout)
{
    // The "@" marks where the hands differ, here the side of each of the six chains. Chain 1 lists
    // the finger chains with the thumb's, 2, last. The thumb has four nodes and no metacarpal,
    // written as 4294967295, which is -1 as an unsigned number; each other finger has five nodes
    // and names its first as the metacarpal, such as 5 for nodes 5 to 9.
    const std::string chains =
        R"({"chains":[{"dataIndex":0,"dataType":1,"id":1,"nodeIDs":[0],"settings":{"chainType":1,"finger":null,)"
        R"("hand":{"fingerChainIDs":[3,4,5,6,2,0,0,0,0,0],"handMotionType":4}},"side":@,"type":1},)"
        R"({"dataIndex":0,"dataType":2,"id":2,"nodeIDs":[1,2,3,4],"settings":{"chainType":2,)"
        R"("finger":{"handChainID":1,"metacarpalBoneID":4294967295,"useLeafAtEnd":false},"hand":null},)"
        R"("side":@,"type":2},)"
        R"({"dataIndex":0,"dataType":3,"id":3,"nodeIDs":[5,6,7,8,9],"settings":{"chainType":3,)"
        R"("finger":{"handChainID":1,"metacarpalBoneID":5,"useLeafAtEnd":false},"hand":null},"side":@,"type":3},)"
        R"({"dataIndex":0,"dataType":4,"id":4,"nodeIDs":[10,11,12,13,14],"settings":{"chainType":4,)"
        R"("finger":{"handChainID":1,"metacarpalBoneID":10,"useLeafAtEnd":false},"hand":null},"side":@,"type":4},)"
        R"({"dataIndex":0,"dataType":5,"id":5,"nodeIDs":[15,16,17,18,19],"settings":{"chainType":5,)"
        R"("finger":{"handChainID":1,"metacarpalBoneID":15,"useLeafAtEnd":false},"hand":null},"side":@,"type":5},)"
        R"({"dataIndex":0,"dataType":6,"id":6,"nodeIDs":[20,21,22,23,24],"settings":{"chainType":6,)"
        R"("finger":{"handChainID":1,"metacarpalBoneID":20,"useLeafAtEnd":false},"hand":null},"side":@,"type":6}],)"
        R"("nodes":[)";
    const std::string setupInfo =
        R"(],"setupInfo":{"name":"@","skeletonSettings":{"scaleToTarget":false,"targetGloveData":null,)"
        R"("targetUserData":null,"targetUserIndexData":{"userIndex":0},"useEndPointApproximations":false},)"
        R"("skeletonType":1}})";
    // Replaces every "@" in its own copy of the pattern. The search goes on after the inserted
    // value, so a value that held "@" would not be replaced again and the loop ends. With "1",
    // each "side":@ becomes "side":1.
    const auto fill = [](std::string pattern, const std::string& value) {
        for (std::size_t at = pattern.find('@'); at != std::string::npos; at = pattern.find('@', at + value.size()))
        {
            pattern.replace(at, 1, value);
        }
        return pattern;
    };

    const std::string left = TarviHandModel::GetLeftHandFileString();
    const std::string right = TarviHandModel::GetRightHandFileString();
    // Everything before the first node is compared as a prefix, and everything after the last node
    // as a suffix below.
    EXPECT_EQ(left.rfind(fill(chains, "1"), 0), 0u);
    EXPECT_EQ(right.rfind(fill(chains, "2"), 0), 0u);
    const std::string leftEnd = fill(setupInfo, "hand_l");
    const std::string rightEnd = fill(setupInfo, "hand_r");
    // Without this the unsigned subtraction below could wrap round and substr would throw.
    ASSERT_GT(left.size(), leftEnd.size());
    ASSERT_GT(right.size(), rightEnd.size());
    EXPECT_EQ(left.substr(left.size() - leftEnd.size()), leftEnd);
    EXPECT_EQ(right.substr(right.size() - rightEnd.size()), rightEnd);

    // Nodes as written: the right root in full, and numbers to 17 digits.
    EXPECT_NE(right.find(R"({"id":0,"name":"hand_r","nodeSettings":{"leaf":null,"rotationOffset":null},)"
                         R"("nodeType":1,"parentID":0,"transform":{"position":{"x":0.0,"y":0.0,"z":0.0},)"
                         R"("rotation":{"w":1.0,"x":0.0,"y":0.0,"z":0.0},"scale":{"x":1.0,"y":1.0,"z":1.0}}})"),
              std::string::npos);
    EXPECT_NE(left.find(R"("name":"thumb_01_l")"), std::string::npos);
    // This is the float 1.13248825e-06 written out as a double. Fewer digits would change the
    // text, which other tests compare byte for byte.
    EXPECT_NE(left.find(R"("rotation":{"w":1.1324882507324219e-06,"x":-1.0,)"), std::string::npos);
}

TEST(TarviHandModelTest, HandsLoadAsSkeletonSetups)
{
    // Names without the hand's suffix, in node order. The root is left out, so entry i - 1 belongs
    // to node i.
    const std::vector<std::string> bones = {"thumb_01", "thumb_02", "thumb_03", "thumb_tip",
                                            "index_metacarpal", "index_01", "index_02", "index_03", "index_tip",
                                            "middle_metacarpal", "middle_01", "middle_02", "middle_03", "middle_tip",
                                            "ring_metacarpal", "ring_01", "ring_02", "ring_03", "ring_tip",
                                            "pinky_metacarpal", "pinky_01", "pinky_02", "pinky_03", "pinky_tip"};
    // Parent of each node from 1 on, by the same offset. Node 6, index_01, has entry 5, which is
    // 5, the index metacarpal. The five zeros are the first bones of the fingers, which hang from
    // the root.
    const std::vector<uint32_t> parents = {0, 1, 2, 3, 0, 5, 6, 7, 8, 0, 10, 11, 12, 13, 0, 15, 16, 17, 18, 0, 20, 21, 22, 23};
    // Made before the first load and never cleared, so the check at the end covers both hands.
    KalvoTest::LogCapture log;
    for (const Hand& hand : Hands())
    {
        SCOPED_TRACE(hand.description);
        const std::unique_ptr<SkeletonSetup> setup = Load(hand.file());
        ASSERT_TRUE(setup);
        EXPECT_EQ(std::string(setup->info.name), hand.name);
        EXPECT_EQ(Raw(setup->info.type), static_cast<uint32_t>(SkeletonType_Hand));
        // The text gives null for the user and glove targets and fills in only the user index.
        EXPECT_EQ(Raw(setup->info.settings.targetType), static_cast<uint32_t>(SkeletonTargetType_UserIndexData));
        EXPECT_EQ(setup->info.settings.skeletonTargetUserIndexData.userIndex, 0u);

        // One root, four thumb nodes and four fingers of five: 1 + 4 + 20 = 25. Asserted, since
        // the lines below index up to 24.
        ASSERT_EQ(setup->nodes.size(), 25u);
        EXPECT_EQ(std::string(setup->nodes[0]->name), hand.name);
        // The root names itself as its parent, as its own id is 0.
        EXPECT_EQ(setup->nodes[0]->parentID, 0u);
        // Starts after the root, which has no finger bone name and, on the right hand, sits at x
        // 0, where the check on the position would fail.
        for (std::size_t i = 1; i < 25; ++i)
        {
            const NodeSetup& node = *setup->nodes[i];
            EXPECT_EQ(node.id, i);
            EXPECT_EQ(std::string(node.name), bones[i - 1] + hand.suffix);
            EXPECT_EQ(node.parentID, parents[i - 1]);
            EXPECT_EQ(Raw(node.type), static_cast<uint32_t>(NodeType_Joint));
            EXPECT_EQ(node.settings.usedSettings, 0u);
            // Each bone extends along -X of its parent.
            EXPECT_LT(node.transform.position.x, 0.0f);
        }

        ASSERT_EQ(setup->chains.size(), 6u);
        // One list serves three fields, because the text gives each chain the same number, 1 to 6,
        // as its type, data type and settings type.
        const std::vector<uint32_t> chainTypes = {ChainType_Hand, ChainType_FingerThumb, ChainType_FingerIndex,
                                                  ChainType_FingerMiddle, ChainType_FingerRing, ChainType_FingerPinky};
        for (std::size_t i = 0; i < 6; ++i)
        {
            const ChainSetup& chain = *setup->chains[i];
            EXPECT_EQ(chain.id, i + 1);
            EXPECT_EQ(Raw(chain.type), chainTypes[i]);
            EXPECT_EQ(Raw(chain.dataType), chainTypes[i]);
            EXPECT_EQ(Raw(chain.settings.chainType), chainTypes[i]);
            EXPECT_EQ(Raw(chain.side), hand.side);
            EXPECT_EQ(chain.dataIndex, 0u);
        }
        const ChainSetup& handChain = *setup->chains[0];
        // The used count must cover all ten slots, as the text lists ten entries; the zeros after
        // the five finger chains are kept, not trimmed.
        EXPECT_EQ(std::vector<int32_t>(handChain.settings.hand.fingerChainIds,
                                       handChain.settings.hand.fingerChainIds + handChain.settings.hand.fingerChainIdsUsed),
                  (std::vector<int32_t>{3, 4, 5, 6, 2, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Raw(handChain.settings.hand.handMotion), static_cast<uint32_t>(HandMotion_Auto));
        // The 4294967295 of the text arrives as -1 in this signed field.
        EXPECT_EQ(setup->chains[1]->settings.finger.metacarpalBoneId, -1);
        EXPECT_EQ(setup->chains[1]->nodeIdsUsed, 4u);
        EXPECT_EQ(setup->chains[2]->settings.finger.metacarpalBoneId, 5);
        EXPECT_EQ(setup->chains[2]->settings.finger.handChainId, 1);
        EXPECT_EQ(setup->chains[2]->nodeIdsUsed, 5u);
        EXPECT_EQ(setup->chains[2]->nodeIDs[0], 5u);
    }
    // Loading the built-in hands must log nothing, not even a warning.
    EXPECT_TRUE(log.Lines().empty());
}

// Stricter than comparing setups: the order of members, the nulls and every digit must survive
// reading into floats and writing again.
TEST(TarviHandModelTest, WrittenBackTheHandsGiveTheSameText)
{
    for (const Hand& hand : Hands())
    {
        SCOPED_TRACE(hand.description);
        const std::unique_ptr<SkeletonSetup> setup = Load(hand.file());
        ASSERT_TRUE(setup);
        Bytes written;
        ASSERT_TRUE(KSKL::ToKSKL(*setup, written));
        Bytes expected = hand.file();
        expected.push_back('\n');  // the writer ends its text with a line feed
        EXPECT_EQ(std::string(written.begin(), written.end()), std::string(expected.begin(), expected.end()));
    }
}

// The mirror check finds a value changed on one hand only; the exact values after it find a change
// made to both hands alike.
TEST(TarviHandModelTest, HandsMirrorEachOtherAndHoldTheTableValues)
{
    const std::unique_ptr<SkeletonSetup> left = Load(TarviHandModel::GetLeftHandFile());
    const std::unique_ptr<SkeletonSetup> right = Load(TarviHandModel::GetRightHandFile());
    ASSERT_TRUE(left && right);
    // One index is used for both hands below, so the lists must be of equal length.
    ASSERT_EQ(left->nodes.size(), right->nodes.size());

    // Across the XZ plane: y of positions negated, x and z of rotations
    // negated, to within 5e-6; the roots differ (a half turn about X on the left).
    constexpr float tolerance = 5e-6f;
    // Rotations are compared by component. A quaternion and its negative turn the same way, but
    // would fail here, so the signs in the two tables must agree as well.
    for (std::size_t i = 1; i < left->nodes.size(); ++i)
    {
        SCOPED_TRACE(i);
        const KalvoTransform& l = left->nodes[i]->transform;
        const KalvoTransform& r = right->nodes[i]->transform;
        EXPECT_NEAR(l.position.x, r.position.x, tolerance);
        EXPECT_NEAR(l.position.y, -r.position.y, tolerance);
        EXPECT_NEAR(l.position.z, r.position.z, tolerance);
        EXPECT_NEAR(l.rotation.w, r.rotation.w, tolerance);
        EXPECT_NEAR(l.rotation.x, -r.rotation.x, tolerance);
        EXPECT_NEAR(l.rotation.y, r.rotation.y, tolerance);
        EXPECT_NEAR(l.rotation.z, -r.rotation.z, tolerance);
        EXPECT_NEAR(l.scale.x, r.scale.x, tolerance);
        EXPECT_NEAR(l.scale.y, r.scale.y, tolerance);
        EXPECT_NEAR(l.scale.z, r.scale.z, tolerance);
        // Unit rotations.
        const float norm = std::sqrt(l.rotation.w * l.rotation.w + l.rotation.x * l.rotation.x +
                                     l.rotation.y * l.rotation.y + l.rotation.z * l.rotation.z);
        // Only the left is measured; the right has the same components up to sign, within the
        // tolerance above.
        EXPECT_NEAR(norm, 1.0f, 1e-5f);
    }
    const KalvoQuaternion& leftRoot = left->nodes[0]->transform.rotation;
    // With x at -1 and w almost 0 the angle is 2 * acos(w), about 180 degrees, while the right
    // root has no rotation at all.
    EXPECT_EQ(leftRoot.x, -1.0f);
    EXPECT_EQ(leftRoot.w, 1.13248825e-06f);
    const KalvoQuaternion& rightRoot = right->nodes[0]->transform.rotation;
    EXPECT_EQ(rightRoot.w, 1.0f);
    EXPECT_EQ(rightRoot.x, 0.0f);

    // Values exactly as listed, scales included.
    EXPECT_EQ(left->nodes[1]->transform.position.x, -0.0362171605f);
    EXPECT_EQ(right->nodes[24]->transform.rotation.z, 0.00985663105f);
    // Node 21 is pinky_01. Its scales are about 2e-6 or less from 1, within the mirror tolerance,
    // so only an exact check would notice them being rounded to 1.
    const KalvoVec3& scale = left->nodes[21]->transform.scale;
    EXPECT_EQ(scale.x, 1.00000203f);
    EXPECT_EQ(scale.y, 0.999997973f);
    EXPECT_EQ(scale.z, 0.999998987f);
    EXPECT_EQ(right->nodes[2]->transform.scale.y, 1.00000095f);
    EXPECT_EQ(right->nodes[3]->transform.scale.y, 1.0f);
}
} // namespace
} // namespace TarviHandModelTests
