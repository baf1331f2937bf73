/*
 * Builds the skeleton descriptions of a left and a right hand from constant tables and hands them
 * out as JSON text or as the bytes of a skeleton file. The tables refer to one another by id:
 * scale rows and chains name joints, and finger chains name the hand chain, so an id changed in
 * one table must change in the others. A hand's tables are turned into a skeleton setup of nodes
 * and chains, which is written to compact JSON once and kept for the life of the program. The file
 * form puts a header and three version bytes before that same text.
 */
#include "HubraLite/EstimationSystem/Files/TarviHandModel.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <memory>

#include "HubraLite/FileDefinitions/KSKL_v220.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Files
{
namespace
{
using namespace FileDefinitions;

// One joint: id, name, parent id (the root names itself), local position
// (x, y, z) and local rotation (w, x, y, z). Scales are 1 unless listed apart.
struct JointRow
{
    // Equals the row's position in both joint tables (0 to 24). The chains rely on these numbers,
    // since they name a run of joints by first id and count.
    uint32_t id;
    const char* name;
    // In both tables a parent stands before its children, so the nodes come out parent first. The
    // first joint of the thumb and the four metacarpals hang directly on joint 0.
    uint32_t parentID;
    float position[3];
    // The real part w comes first; MakeJoint passes the four values on in this order.
    float rotation[4];
};

// A scale that differs from (1, 1, 1): node id and scale (x, y, z).
struct ScaleRow
{
    // Matched against JointRow::id by a search, so the rows may stand in any order and joints
    // without a row need no entry.
    uint32_t id;
    float scale[3];
};

// clang-format off
constexpr JointRow s_LeftJoints[] = {
    {0, "hand_l", 0, {0.0f, 0.0f, 0.0f}, {1.13248825e-06f, -1.0f, -1.43051182e-06f, -1.3760291e-07f}},
    {1, "thumb_01_l", 0, {-0.0362171605f, -0.000500564813f, -0.0351992324f}, {0.638055027f, 0.704348147f, -0.304769635f, 0.062409617f}},
    {2, "thumb_02_l", 1, {-0.0475747101f, -6.11543669e-07f, 5.48362721e-07f}, {0.979762375f, 0.000256534142f, 0.0012653108f, -0.200160101f}},
    {3, "thumb_03_l", 2, {-0.0408318229f, 1.62124635e-07f, 3.75509245e-07f}, {0.98978591f, 0.00369407563f, 0.00220569479f, -0.142496839f}},
    {4, "thumb_tip_l", 3, {-0.0312272348f, 9.53674295e-09f, 1.43051139e-07f}, {0.999999166f, 0.000363246392f, -0.00123576098f, -1.77230995e-05f}},
    {5, "index_metacarpal_l", 0, {-0.0503928736f, 0.0024986011f, -0.023101309f}, {0.999689758f, -0.000245220988f, -0.00489759073f, 0.024421433f}},
    {6, "index_01_l", 5, {-0.0614287667f, 1.47223474e-07f, 0.0f}, {0.998271048f, 1.95994083e-08f, 0.0223540552f, -0.0543617643f}},
    {7, "index_02_l", 6, {-0.0508175753f, 2.42590886e-07f, -2.38418574e-09f}, {0.999531507f, -1.09779921e-05f, -5.74618525e-07f, -0.0306061823f}},
    {8, "index_03_l", 7, {-0.0270545762f, -5.94854328e-07f, -2.38418574e-09f}, {0.99947077f, -9.53211838e-07f, 2.33880155e-06f, -0.0325299762f}},
    {9, "index_tip_l", 8, {-0.0215528104f, 2.43186946e-07f, -1.52587887e-07f}, {0.999957561f, -1.73944386e-07f, 4.78514323e-07f, -0.00921497215f}},
    {10, "middle_metacarpal_l", 0, {-0.0491090007f, -0.00340472488f, -0.00273149484f}, {0.999562085f, -0.00158057455f, 0.0138501674f, -0.0261021033f}},
    {11, "middle_01_l", 10, {-0.0623132214f, 1.1384487e-07f, -2.38418574e-09f}, {0.998933673f, -1.37316292e-07f, 0.0459669903f, -0.00431454135f}},
    {12, "middle_02_l", 11, {-0.0563311279f, 7.06911067e-07f, -4.50611111e-07f}, {0.999643743f, -8.79934214e-06f, -2.63135735e-05f, -0.0266902186f}},
    {13, "middle_03_l", 12, {-0.0305482671f, 0.00027408122f, 1.53541566e-06f}, {0.999292731f, 5.35419474e-07f, 2.25683834e-05f, -0.0376040973f}},
    {14, "middle_tip_l", 13, {-0.0251297746f, -9.05990589e-08f, 1.51395795e-07f}, {0.999920011f, 6.21892937e-08f, 2.40706981e-07f, -0.0126516074f}},
    {15, "ring_metacarpal_l", 0, {-0.0491470508f, -0.00304759131f, 0.0111103542f}, {0.996796489f, -0.000418014039f, 0.0766045153f, -0.0229872912f}},
    {16, "ring_01_l", 15, {-0.055519402f, -3.21865059e-08f, 1.51395795e-07f}, {0.99957335f, -8.77570585e-08f, 0.0278087482f, -0.00893334206f}},
    {17, "ring_02_l", 16, {-0.0498279072f, 1.18613244e-07f, 6.25848751e-09f}, {0.999580026f, -3.41077043e-06f, 8.38779124e-06f, -0.0289798174f}},
    {18, "ring_03_l", 17, {-0.0279724784f, 1.69277186e-07f, -2.84910186e-07f}, {0.999421775f, -1.16981948e-06f, -8.62429988e-06f, -0.0340009145f}},
    {19, "ring_tip_l", 18, {-0.025432853f, -5.72204577e-08f, 1.57505269e-07f}, {0.999960065f, -1.27156929e-09f, 1.4039971e-08f, -0.00893630087f}},
    {20, "pinky_metacarpal_l", 0, {-0.0484055132f, -0.00227209576f, 0.0245380905f}, {0.985445559f, 0.00297457515f, 0.168736562f, -0.0204019342f}},
    {21, "pinky_01_l", 20, {-0.0452299863f, 7.36117372e-08f, -4.89950196e-07f}, {0.998480022f, 4.70080721e-08f, -0.0544976704f, -0.00822738837f}},
    {22, "pinky_02_l", 21, {-0.039672032f, -6.02006907e-08f, 7.07936269e-05f}, {0.999481261f, 3.12405427e-05f, 0.000893459131f, -0.0321937278f}},
    {23, "pinky_03_l", 22, {-0.0203208923f, -0.000133805268f, -1.2636184e-07f}, {0.999453068f, -0.000180325442f, -4.36695154e-06f, -0.0330692269f}},
    {24, "pinky_tip_l", 23, {-0.02305438f, -3.57627847e-08f, 8.3446503e-09f}, {0.999950707f, 0.000113466253f, -0.00119397487f, -0.00985733513f}},
};

// The factors differ from 1 by about two millionths at most. The two hands list different joints
// (eight rows here, four for the right hand), so one table cannot serve both.
constexpr ScaleRow s_LeftScales[] = {
    {5, {0.999998987f, 1.00000095f, 1.00000095f}},
    {6, {1.0f, 0.999998987f, 0.999998987f}},
    {8, {1.0f, 0.999998987f, 1.0f}},
    {10, {0.999998987f, 1.0f, 1.00000095f}},
    {11, {1.00000095f, 1.0f, 0.999998987f}},
    {16, {1.00000095f, 1.00000095f, 0.999998987f}},
    {20, {0.999998987f, 1.00000095f, 1.00000095f}},
    {21, {1.00000203f, 0.999997973f, 0.999998987f}},
};

// Close to a mirror image of the left hand: in the larger values, position y and rotation x and z
// change sign. For thumb_01 the rotation goes from (0.638, 0.704, -0.305, 0.062) to (0.638,
// -0.704, -0.305, -0.062). The root does not follow this: it is the identity here, but on the left
// w is nearly 0 and x is -1, a half turn about x. An edit to one hand therefore usually needs its
// mirrored twin in the other.
constexpr JointRow s_RightJoints[] = {
    {0, "hand_r", 0, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
    {1, "thumb_01_r", 0, {-0.0362172686f, 0.000500693277f, -0.0351991281f}, {0.638055146f, -0.704348385f, -0.304768622f, -0.0624104552f}},
    {2, "thumb_02_r", 1, {-0.0475747734f, 7.21216168e-07f, 3.07559958e-07f}, {0.979762375f, -0.000256892527f, 0.00126572407f, 0.20016025f}},
    {3, "thumb_03_r", 2, {-0.0408318415f, -2.05039967e-07f, 6.07967365e-07f}, {0.989785969f, -0.00369435339f, 0.00220568595f, 0.142496765f}},
    {4, "thumb_tip_r", 3, {-0.0312273111f, -4.29153424e-08f, 4.76837148e-09f}, {0.999999166f, -0.000363313738f, -0.00123816705f, 1.74334255e-05f}},
    {5, "index_metacarpal_r", 0, {-0.0503929108f, -0.00249827397f, -0.0231011957f}, {0.999689758f, 0.000245333533f, -0.00489716558f, -0.0244203191f}},
    {6, "index_01_r", 5, {-0.06142883f, 1.66594972e-07f, -1.54972071e-07f}, {0.998271227f, -6.5189532e-08f, 0.0223539043f, 0.0543590821f}},
    {7, "index_02_r", 6, {-0.0508175641f, -4.05311567e-07f, -1.52587887e-07f}, {0.999531507f, 1.09316034e-05f, -6.54297992e-07f, 0.0306059308f}},
    {8, "index_03_r", 7, {-0.0270546339f, 7.05719003e-07f, 1.57356254e-07f}, {0.999470711f, 9.55691803e-07f, 2.1802764e-06f, 0.0325316302f}},
    {9, "index_tip_r", 8, {-0.0215527713f, -2.81333911e-07f, -1.54972071e-07f}, {0.999957561f, 2.49628528e-07f, 7.1727203e-07f, 0.00921474118f}},
    {10, "middle_metacarpal_r", 0, {-0.049109038f, 0.00340473396f, -0.00273147575f}, {0.999562144f, 0.00158082019f, 0.0138480701f, 0.0261018444f}},
    {11, "middle_01_r", 10, {-0.0623130053f, 3.70144846e-07f, 1.88946714e-07f}, {0.998933554f, 1.81177754e-07f, 0.0459692627f, 0.00431313273f}},
    {12, "middle_02_r", 11, {-0.0563312694f, -8.86321061e-07f, -3.06367866e-07f}, {0.999643803f, 8.75886963e-06f, -2.64035953e-05f, 0.0266894586f}},
    {13, "middle_03_r", 12, {-0.0305482093f, -0.00027406693f, 1.37448308e-06f}, {0.999292731f, -4.81483937e-07f, 2.26488355e-05f, 0.0376042873f}},
    {14, "middle_tip_r", 13, {-0.0251297951f, -1.43051139e-07f, -1.19209287e-09f}, {0.999919951f, 1.93342853e-09f, -3.31856675e-08f, 0.0126522789f}},
    {15, "ring_metacarpal_r", 0, {-0.0491468795f, 0.00304807629f, 0.0111103719f}, {0.996796191f, 0.000418466458f, 0.0766078681f, 0.0229869764f}},
    {16, "ring_01_r", 15, {-0.0555195957f, -7.68899895e-08f, -2.09808348e-07f}, {0.999573469f, -8.87366838e-08f, 0.0278051272f, 0.00893231016f}},
    {17, "ring_02_r", 16, {-0.0498280227f, -5.78165036e-08f, 2.6822089e-09f}, {0.999579966f, 3.39450662e-06f, 8.45032991e-06f, 0.0289809573f}},
    {18, "ring_03_r", 17, {-0.0279724505f, -2.6702881e-07f, -3.02791591e-07f}, {0.999421895f, 1.21124594e-06f, -8.66470782e-06f, 0.0339988396f}},
    {19, "ring_tip_r", 18, {-0.0254329108f, 1.43051144e-08f, 5.81145265e-09f}, {0.999960065f, 8.71463679e-10f, 6.70193767e-09f, 0.00893677026f}},
    {20, "pinky_metacarpal_r", 0, {-0.0484056063f, 0.0022720194f, 0.0245381165f}, {0.985446274f, -0.00297411811f, 0.168732494f, 0.0203990322f}},
    {21, "pinky_01_r", 20, {-0.0452301167f, 1.81198118e-07f, -2.06828119e-07f}, {0.998480201f, -3.88555492e-07f, -0.0544935167f, 0.00822942797f}},
    {22, "pinky_02_r", 21, {-0.0396721177f, -7.62939436e-08f, 7.08007792e-05f}, {0.999481201f, -3.11753138e-05f, 0.00089377031f, 0.0321947597f}},
    {23, "pinky_03_r", 22, {-0.0203208923f, 0.000134258269f, -1.19209287e-09f}, {0.999453127f, 0.000180300383f, -4.48226092e-06f, 0.0330674015f}},
    {24, "pinky_tip_r", 23, {-0.0230545141f, -2.62260436e-08f, 2.38418574e-09f}, {0.999950707f, -0.000113407717f, -0.00119411072f, 0.00985663105f}},
};

constexpr ScaleRow s_RightScales[] = {
    {2, {1.0f, 1.00000095f, 1.0f}},
    {6, {1.00000095f, 1.0f, 1.00000095f}},
    {11, {1.0f, 1.00000203f, 1.00000095f}},
    {16, {1.00000095f, 1.00000095f, 1.00000095f}},
};
// clang-format on

// The chains, the same for both hands but for the side. A chain runs through
// nodeCount consecutive node ids from firstNodeID; finger chains name their
// metacarpal node (the thumb has none: -1 as unsigned).
struct ChainRow
{
    // Starts at 1, because 0 is the padding value in s_FingerChainIDs and so cannot name a chain.
    uint32_t id;
    JSONChainType type;
    uint32_t firstNodeID;
    uint32_t nodeCount;
    // Read for finger chains only; the 0 in the hand row is never used.
    uint32_t metacarpalBoneID;
};

// A separate marker is needed because 0 is a valid node id, that of the hand root.
constexpr uint32_t s_NoMetacarpal = 0xFFFFFFFFu;
// Used both as the id of the hand row and as the link back from the finger chains, so the two
// cannot drift apart.
constexpr uint32_t s_HandChainID = 1;

// Together the rows cover joints 0 to 24 exactly once: 1 for the hand, 4 for the thumb and 5 for
// each of the other four fingers make 25. A joint added to the tables must also be taken into a
// chain here, and the ids after it shifted.
constexpr ChainRow s_Chains[] = {
    {s_HandChainID, JSONChainType::Hand, 0, 1, 0},
    {2, JSONChainType::FingerThumb, 1, 4, s_NoMetacarpal},
    {3, JSONChainType::FingerIndex, 5, 5, 5},
    {4, JSONChainType::FingerMiddle, 10, 5, 10},
    {5, JSONChainType::FingerRing, 15, 5, 15},
    {6, JSONChainType::FingerPinky, 20, 5, 20},
};

// The hand chain lists index, middle, ring, pinky and thumb, padded with zeros
// to ten entries; the wrist is placed automatically.
constexpr uint32_t s_FingerChainIDs[] = {3, 4, 5, 6, 2, 0, 0, 0, 0, 0};
constexpr JSONHandMotion s_HandMotion = JSONHandMotion::Auto;

// Everything that differs between the hands. It owns nothing: the pointers lead into the constant
// tables above, and the counts travel with them because the scale tables differ in length.
struct HandTable
{
    const char* name;
    JSONSide side;
    const JointRow* joints;
    std::size_t jointCount;
    const ScaleRow* scales;
    std::size_t scaleCount;
};

// Taking the tables as references to arrays lets the compiler deduce their lengths, so the counts
// follow when a row is added or removed. For the left hand J is 25 and S is 8. A plain pointer
// would not compile here.
template <std::size_t J, std::size_t S>
constexpr HandTable MakeHand(const char* name, JSONSide side, const JointRow (&joints)[J], const ScaleRow (&scales)[S])
{
    return HandTable{name, side, joints, J, scales, S};
}

constexpr HandTable s_LeftHand = MakeHand("hand_l", JSONSide::Left, s_LeftJoints, s_LeftScales);
constexpr HandTable s_RightHand = MakeHand("hand_r", JSONSide::Right, s_RightJoints, s_RightScales);

// Makes one chain for the caller to own. The rows are shared by both hands, so the side has to
// come in as an argument.
std::unique_ptr<JSONChainSetup> MakeChain(const ChainRow& row, JSONSide side)
{
    auto chain = std::make_unique<JSONChainSetup>();
    chain->id = row.id;
    chain->type = row.type;
    chain->dataType = row.type;
    chain->dataIndex = 0;
    chain->side = side;
    // Expands the run into single ids, from the base of the finger to its tip: the ring row with
    // first id 15 and count 5 gives 15, 16, 17, 18, 19.
    for (uint32_t i = 0; i < row.nodeCount; ++i)
    {
        chain->nodeIDs.push_back(row.firstNodeID + i);
    }
    // The type is stored in three places (type, dataType and here), and all three must agree with
    // the settings object created below.
    chain->settings.chainType = row.type;
    if (row.type == JSONChainType::Hand)
    {
        chain->settings.hand = std::make_unique<JSONChainSettingsHand>();
        // All ten entries are copied, the padding zeros included, so the written list has a fixed
        // length of ten.
        chain->settings.hand->fingerChainIDs.assign(std::begin(s_FingerChainIDs), std::end(s_FingerChainIDs));
        chain->settings.hand->handMotion = s_HandMotion;
    }
    else
    {
        chain->settings.finger = std::make_unique<JSONChainSettingsFinger>();
        chain->settings.finger->useLeafAtEnd = false;
        // For the thumb this writes the no-metacarpal marker, 4294967295, as it stands.
        chain->settings.finger->metacarpalBoneID = row.metacarpalBoneID;
        chain->settings.finger->handChainID = s_HandChainID;
    }
    return chain;
}

// Makes one node for the caller to own, with the transform relative to its parent. The hand is
// passed in only for the search through its scale rows.
std::unique_ptr<JSONNodeSetup> MakeJoint(const JointRow& row, const HandTable& hand)
{
    auto node = std::make_unique<JSONNodeSetup>();
    node->id = row.id;
    node->name = row.name;
    node->nodeType = JSONNodeType::Joint;
    node->parentID = row.parentID;
    node->transform.position = glm::vec3(row.position[0], row.position[1], row.position[2]);
    // The arguments go in one by one, w first, because the order of a glm quaternion in memory
    // need not be the order of the table; copying the array over it could swap components.
    node->transform.rotation = glm::quat(row.rotation[0], row.rotation[1], row.rotation[2], row.rotation[3]);
    // The default for joints without a scale row; the search below overwrites it where a row
    // exists.
    node->transform.scale = glm::vec3(1.0f, 1.0f, 1.0f);
    // On the left hand, joint 7 has no row and keeps (1, 1, 1), while joint 6 gets (1,
    // 0.999998987, 0.999998987). The search does not stop at a match, so if an id were listed
    // twice the later row would win.
    for (std::size_t i = 0; i < hand.scaleCount; ++i)
    {
        if (hand.scales[i].id == row.id)
        {
            const float* scale = hand.scales[i].scale;
            node->transform.scale = glm::vec3(scale[0], scale[1], scale[2]);
        }
    }
    return node;
}

// The hand as the compact text the skeleton file writer produces, without
// its line feed.
std::string HandText(const HandTable& hand)
{
    JSONSkeletonSetup setup;
    setup.setupInfo.name = hand.name;
    setup.setupInfo.skeletonType = JSONSkeletonType::Hand;
    setup.setupInfo.skeletonSettings.targetUserIndexData = std::make_unique<JSONSkeletonTargetUserIndexData>();
    // Nodes are appended in table order, so a node's place in the setup equals its id.
    for (std::size_t i = 0; i < hand.jointCount; ++i)
    {
        setup.nodes.push_back(MakeJoint(hand.joints[i], hand));
    }
    for (const ChainRow& row : s_Chains)
    {
        setup.chains.push_back(MakeChain(row, hand.side));
    }
    // FastWriter puts no indentation or line breaks between values, but ends the document with a
    // line feed unless told otherwise. That extra character would also end up in the file bytes.
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(setup.ToJSON());
}

// Built on first use, so that the texts are ready whichever static asks first,
// and never destroyed.
const std::string& LeftHandText()
{
    // A function-local static is initialised once, even if several threads make the first call
    // together. The string is deliberately left on the heap, so the reference stays valid for code
    // that runs while other statics are being destroyed at exit.
    static const std::string& text = *new const std::string(HandText(s_LeftHand));
    return text;
}

// Works like LeftHandText with a static of its own, so asking for one hand does not build the
// other.
const std::string& RightHandText()
{
    static const std::string& text = *new const std::string(HandText(s_RightHand));
    return text;
}
} // namespace

// These members are references to the cached strings and hold no copy of the text. A static in
// another source file may be initialised before they are bound, so such code should call the
// getters, which go through the functions and work in any order.
const std::string& TarviHandModel::s_LeftHandString = LeftHandText();
const std::string& TarviHandModel::s_RightHandString = RightHandText();

// Returns a copy, so the caller may change it without touching the cached text.
std::string TarviHandModel::GetLeftHandFileString()
{
    return LeftHandText();
}

std::string TarviHandModel::GetRightHandFileString()
{
    return RightHandText();
}

// Lays out the file as header, major, minor and patch version as one byte each, then the JSON up
// to the end, with no length field or terminator. The 3 in the size stands for the version bytes:
// with a header of n bytes and 1000 bytes of JSON the result has n + 1003. If another byte is
// written between header and text, the size must grow with it, or the last copy runs past the end.
// Empty JSON gives just the header and version.
std::vector<unsigned char> TarviHandModel::ConvertToFileFormat(std::string json)
{
    // Sized once and filled in place.
    std::vector<unsigned char> bytes(s_FileHeader.size() + 3 + json.size());
    // The copy returns the position just after the header, which is where the version bytes go on.
    auto at = std::copy(s_FileHeader.begin(), s_FileHeader.end(), bytes.begin());
    *at++ = s_MajorVersion;
    *at++ = s_MinorVersion;
    *at++ = s_PatchVersion;
    // Fills exactly the remaining bytes, since the vector was sized for this text.
    std::copy(json.begin(), json.end(), at);
    return bytes;
}

// Only the text is cached; the bytes are put together anew on each call and belong to the caller.
std::vector<unsigned char> TarviHandModel::GetLeftHandFile()
{
    return ConvertToFileFormat(LeftHandText());
}

std::vector<unsigned char> TarviHandModel::GetRightHandFile()
{
    return ConvertToFileFormat(RightHandText());
}
} // namespace Files
} // namespace EstimationSystem
} // namespace HubraLite
