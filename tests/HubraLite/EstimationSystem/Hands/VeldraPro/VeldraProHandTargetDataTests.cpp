/*
 * Drives the hand target from profile to animated skeleton and checks what each stage leaves
 * behind. A target is built from a side and a profile, then fed gloves whose frame time must equal
 * the tick given to Update. Update answers false even for a frame it animates, so the tests read
 * the last frame time to see whether the sample was used. Other tests call the calibration, casing
 * and metacarpal steps directly, or run whole frames through the estimation system with one user
 * and one glove. Curled samples come from a profile's own geometry, which gives the expected joint
 * angles.
 */
#include "HubraLite/EstimationSystem/Hands/VeldraPro/VeldraProHandTargetData.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/ChainSettings.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/Definitions/Streams.h"
#include "HubraLite/Definitions/UserDeviceData.h"
#include "HubraLite/EstimationSystem/EstimationSystem.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetFactory.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Definitions/User.h"
#include "tests/HubraLite/EstimationSystem/Hands/VeldraPro/VeldraProTestGlove.h"
#include "tests/Math/GlmTestUtilities.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::ChainSettingsFinger;
using HubraLite::Definitions::ChainSettingsHand;
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveRaw;
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Skeleton;
using HubraLite::Definitions::TarviGloveRaw;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::UserDeviceData;
using HubraLite::Definitions::Calibration::VeldraPro::FingerProfile;
using HubraLite::Definitions::Calibration::VeldraPro::Profile;
using HubraLite::Definitions::Calibration::VeldraPro::ThumbProfile;
using HubraLite::EstimationSystem::EstimationSystem;
using HubraLite::EstimationSystem::Hands::FindHandTargetLine;
using HubraLite::EstimationSystem::Hands::FingerIKData;
using HubraLite::EstimationSystem::Hands::HandTargetData;
using HubraLite::EstimationSystem::Hands::ThumbIKData;
using HubraLite::EstimationSystem::Hands::VeldraProHandTargetData;
using HubraLite::Settings::EstimationSystemSettings;
using KalvoTest::IsFinite;
using KalvoTest::LogCapture;
using KalvoTest::s_Identity;
using KalvoTest::s_X;
using KalvoTest::s_Y;
using KalvoTest::s_Z;
using KalvoTest::SameRotation;
using KalvoTest::Turn;
using KalvoTest::VecNear;
using TimePoint = std::chrono::steady_clock::time_point;

// Shared by the gloves and the users below; the last test also looks its hand target up by this
// id.
constexpr uint32_t s_GloveID = 0x6006u;
// Tick(0) is this same instant, so a frame that must be told apart from an untouched target needs
// tick 1 or later.
const TimePoint s_Start(std::chrono::seconds(100));
constexpr int s_Warn = 2;
constexpr int s_Error = 3;

TimePoint Tick(int frame)
{
    return s_Start + std::chrono::milliseconds(frame);
}

// Callers pass a fresh clone or new object as the raw sample, or null, and do not free it
// themselves.
Glove MakeGlove(Side side, GloveRaw* raw, TimePoint frameTime, DeviceFamilyType family = DeviceFamilyType::VeldraPro)
{
    Glove glove(GloveInfo(s_GloveID, side, family), raw);
    glove.SetFrameTime(frameTime);
    return glove;
}

// The glove exists just for the construction and carries no sample. Callers hand over a newly made
// profile without deleting it, and declare any settings before the target so that these outlive
// it.
std::unique_ptr<VeldraProHandTargetData> MakeTarget(Side side, Profile* profile,
                                                    const EstimationSystemSettings* settings = nullptr)
{
    const Glove glove = MakeGlove(side, nullptr, TimePoint());
    return std::make_unique<VeldraProHandTargetData>(9, s_Start, settings, nullptr, &glove, profile);
}

// A copy of the default profile with its parts changed by the editors.
struct ProfileEdits
{
    // Takes effect only when keepWristOffset is false; otherwise the default profile's offset is
    // copied.
    glm::quat wristOffset{1.0f, 0.0f, 0.0f, 0.0f};
    bool keepWristOffset = true;
    // Clears the rotation and Y offset of the thumb and finger sensors alike, while their Z
    // offsets stay as in the default profile.
    bool identitySensors = false;
    // Empty keeps the index finger's own proportions. Two values instead of three give a profile
    // that passes IsValid but cannot build a hand.
    std::vector<float> indexProportions;
};

Profile* MakeProfile(Side side, const ProfileEdits& edits)
{
    // The base is deleted on return, so its fingers and thumb cannot be handed on. Each is rebuilt
    // as a new object from the values read, and the new profile gets those pointers.
    const std::unique_ptr<Profile> base(Profile::Default(side));
    std::array<FingerProfile*, Profile::s_FingerCount> fingers{};
    const auto source = base->GetFingerPtrs();
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        const FingerProfile* f = source[i];
        // Finger 0 is the index finger, the one digit whose proportions can be edited; the thumb
        // is held separately.
        std::vector<float> proportions = i == 0 && !edits.indexProportions.empty() ? edits.indexProportions
                                                                                    : f->GetProportions();
        fingers[i] = new FingerProfile(f->GetMcpPosition(), f->GetCmcPosition(), f->GetFingerLength(), proportions,
                                       edits.identitySensors ? s_Identity : f->GetSensorRotationOffset(),
                                       edits.identitySensors ? 0.0f : f->GetSensorYOffset(),
                                       f->GetSensorZOffset());
    }
    const ThumbProfile* t = base->GetThumbPtr();
    auto* thumb = new ThumbProfile(t->GetCmcPosition(), t->GetFingerLength(), t->GetProportions(),
                                   edits.identitySensors ? s_Identity : t->GetSensorRotationOffset(),
                                   edits.identitySensors ? 0.0f : t->GetSensorYOffset(), t->GetSensorZOffset());
    return new Profile(base->GetInitTimestamp(), side, base->GetWristPosition(),
                       edits.keepWristOffset ? base->GetWristRotationOffset() : edits.wristOffset, fingers, thumb);
}

// The cast gives null for a skeleton of another type; AllRotationsUnit uses the result without a
// check, so it needs a target whose skeleton was built.
Skeleton* SkeletonOf(const VeldraProHandTargetData& target)
{
    return dynamic_cast<Skeleton*>(target.GetSkeletonProxyData()->GetSkeleton());
}

// Every node of the target's skeleton has a finite rotation of unit length.
::testing::AssertionResult AllRotationsUnit(const VeldraProHandTargetData& target)
{
    for (const Node* node : SkeletonOf(target)->GetNodes())
    {
        const glm::quat world = node->GetWorldRotation();
        const glm::quat local = node->GetLocalRotation();
        // The finite checks are needed beside the length checks: with a NaN length the comparison
        // with 1e-3 is false, and the node would pass.
        if (!IsFinite(world) || !IsFinite(local) || std::abs(glm::length(world) - 1.0f) > 1e-3f ||
            std::abs(glm::length(local) - 1.0f) > 1e-3f || !IsFinite(node->GetWorldPosition()))
        {
            return ::testing::AssertionFailure() << "node " << node->GetName();
        }
    }
    return ::testing::AssertionSuccess();
}

// The angle (degrees) by which a node's local rotation turned from the rest.
float BendOf(const Node* node)
{
    const glm::quat local = node->GetLocalRotation();
    // w is the cosine of half the angle, so 0.94 stands for about 40 degrees. The absolute value
    // treats q and -q as the same turn, and the minimum keeps a w rounded above 1 from giving NaN.
    // The result has no sign and includes sideways turns.
    return glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(local.w))));
}
} // namespace

TEST(VeldraProHandTarget, GeneratedSkeletonHasTheNamedNodesAndChainsOfTheProfile)
{
    for (const Side side : {Side::Left, Side::Right})
    {
        SCOPED_TRACE(static_cast<int>(side));
        auto target = MakeTarget(side, Profile::Default(side));
        const Profile& profile = *target->GetProfile();
        Skeleton* skeleton = SkeletonOf(*target);
        ASSERT_NE(skeleton, nullptr);
        EXPECT_EQ(skeleton->GetName(), "Veldra pro raw skeleton");
        EXPECT_EQ(skeleton->GetType(), HubraLite::Definitions::SkeletonType::Hand);
        ASSERT_EQ(skeleton->GetNodeCount(), 25u);
        ASSERT_NE(skeleton->GetRootNode(), nullptr);
        EXPECT_EQ(skeleton->GetRootNode()->GetID(), 0u);

        // The list is in id order: the wrist is 0, the thumb 1 to 4, and each finger takes five
        // ids from its CMC on, so index starts at 5 and pinky at 20.
        std::vector<std::string> names = {"Wrist", "Thumb_CMC", "Thumb_MCP", "Thumb_IP", "Thumb_TIP"};
        for (const std::string prefix : {"Index", "Middle", "Ring", "Pinky"})
        {
            for (const std::string suffix : {"_CMC", "_MCP", "_PIP", "_DIP", "_TIP"})
            {
                names.push_back(prefix + suffix);
            }
        }
        for (uint32_t id = 0; id < 25; ++id)
        {
            const Node* node = skeleton->GetNode(id);
            ASSERT_NE(node, nullptr) << id;
            EXPECT_EQ(node->GetName(), names[id]);
            const bool cmc = id == 5 || id == 10 || id == 15 || id == 20;
            // The thumb's first node and the four finger CMC nodes hang on the wrist; any other
            // node hangs on the id before it. Node 7 has parent 6, while node 10 has parent 0.
            const uint32_t parent = id == 0 ? 0 : (id == 1 || cmc ? 0 : id - 1);
            if (id > 0)
            {
                ASSERT_NE(node->GetParent(), nullptr) << id;
                EXPECT_EQ(node->GetParent()->GetID(), parent) << id;
            }
            // The finger CMC nodes are left out because their rest rotation need not be the
            // identity; AnimateCmcJoints is later tested against whatever rest they have.
            if (!cmc)
            {
                EXPECT_TRUE(SameRotation(node->GetWorldRotation(), s_Identity, 1e-6f)) << id;
            }
        }

        // Chains 0 to 5: the hand with the finger chain ids, then thumb to
        // pinky from their first phalanx with the CMC as metacarpal.
        ASSERT_EQ(skeleton->GetChainSize(), 6u);
        const auto* hand = dynamic_cast<const ChainSettingsHand*>(skeleton->GetChain(0)->GetChainSettings());
        ASSERT_NE(hand, nullptr);
        EXPECT_EQ(skeleton->GetChain(0)->GetType(), ChainType::Hand);
        EXPECT_EQ(hand->GetFingerChainIDs(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
        const std::vector<uint32_t> firstNodes = {1, 6, 11, 16, 21};
        // The thumb's entry is 0, the wrist's id, as the thumb has no metacarpal node of its own.
        // The fingers name the CMC node just before their chain's first node.
        const std::vector<int32_t> metacarpals = {0, 5, 10, 15, 20};
        for (uint32_t chainID = 1; chainID <= 5; ++chainID)
        {
            const auto* chain = skeleton->GetChain(chainID);
            ASSERT_NE(chain, nullptr);
            EXPECT_EQ(chain->GetSide(), side);
            // Relies on the finger chain types being numbered in a row from the thumb, in the same
            // order as the chain ids.
            EXPECT_EQ(static_cast<int>(chain->GetType()), static_cast<int>(ChainType::FingerThumb) + chainID - 1);
            const std::vector<Node*> nodes = chain->GetNodes();
            ASSERT_EQ(nodes.size(), 4u);
            for (uint32_t i = 0; i < 4; ++i)
            {
                // Chain 3, the middle finger, must hold nodes 11 to 14, without its CMC node 10.
                EXPECT_EQ(nodes[i]->GetID(), firstNodes[chainID - 1] + i);
            }
            const auto* settings = dynamic_cast<const ChainSettingsFinger*>(chain->GetChainSettings());
            ASSERT_NE(settings, nullptr);
            EXPECT_FALSE(settings->GetUseLeafBoneAtEnd());
            EXPECT_EQ(settings->GetMetacarpalBoneID(), metacarpals[chainID - 1]);
            EXPECT_EQ(settings->GetHandChainID(), 0);
        }

        // Each finger runs straight along +Z from its knuckle at the
        // profile's bone lengths.
        const FingerProfile* middle = profile.GetFingerPtrs()[1];
        const std::vector<float> p = middle->GetProportions();
        const float length = middle->GetFingerLength();
        EXPECT_TRUE(VecNear(skeleton->GetNode(11)->GetWorldPosition(), middle->GetMcpPosition(), 1e-5f));
        EXPECT_TRUE(VecNear(skeleton->GetNode(12)->GetWorldPosition(),
                            middle->GetMcpPosition() + s_Z * length * p[0], 1e-5f));
        // The tip lies at the sum of three proportions, which is why a finger profile needs all
        // three.
        EXPECT_TRUE(VecNear(skeleton->GetNode(14)->GetWorldPosition(),
                            middle->GetMcpPosition() + s_Z * length * (p[0] + p[1] + p[2]), 1e-5f));
        // At rest the wrist stands where the profile puts it; it moves to the origin once a frame
        // is animated.
        EXPECT_TRUE(VecNear(skeleton->GetNode(0)->GetWorldPosition(), profile.GetWristPosition(), 1e-6f));

        // The hand model: five digits, the thumb without metacarpal.
        const auto* model = target->GetHand();
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->GetFingersSize(), 5u);
        EXPECT_EQ(model->GetFinger(0)->GetMetacarpalBonePtr(), nullptr);
        ASSERT_NE(model->GetFinger(4)->GetMetacarpalBonePtr(), nullptr);
        EXPECT_EQ(model->GetFinger(4)->GetMetacarpalBonePtr()->GetNode()->GetID(), 20u);
        EXPECT_EQ(target->GetProfileInitTime(), profile.GetInitTimestamp());
    }
}

TEST(VeldraProHandTarget, FactoryBuildsTheTargetForFamiliesSixToNineOnlyWithAUsableProfile)
{
    const EstimationSystemSettings settings;
    for (const DeviceFamilyType family : {DeviceFamilyType::VeldraPro, DeviceFamilyType::VeldraProPrecision,
                                          DeviceFamilyType::VeldraProHaptics,
                                          DeviceFamilyType::VeldraProPrecisionHaptics})
    {
        SCOPED_TRACE(static_cast<int>(family));
        const auto* line = FindHandTargetLine(family);
        ASSERT_NE(line, nullptr);
        const Glove glove = MakeGlove(Side::Right, nullptr, TimePoint(), family);
        auto target = line->create(3, s_Start, &settings, nullptr, &glove,
                                   std::unique_ptr<Profile>(Profile::Default(Side::Right)));
        ASSERT_NE(dynamic_cast<VeldraProHandTargetData*>(target.get()), nullptr);
        EXPECT_NE(target->GetHand(), nullptr);
        // Creation reports failure by a null target, both for a missing profile and for one with
        // an index finger of two proportions.
        EXPECT_EQ(line->create(3, s_Start, &settings, nullptr, &glove, nullptr), nullptr);
        ProfileEdits edits;
        edits.indexProportions = {0.5f, 0.3f};
        EXPECT_EQ(line->create(3, s_Start, &settings, nullptr, &glove,
                               std::unique_ptr<Profile>(MakeProfile(Side::Right, edits))),
                  nullptr);
    }
}

TEST(VeldraProHandTarget, StructurallyUnusableProfileBuildsNoTargetAndLogsOneErrorLine)
{
    ProfileEdits edits;
    edits.indexProportions = {0.5f, 0.3f};
    const std::unique_ptr<Profile> profile(MakeProfile(Side::Left, edits));
    // Validity and usability are separate checks, and this profile must pass the first and fail
    // the second. Otherwise the run below would not reach the case it is about.
    ASSERT_TRUE(Profile::IsValid(profile.get()));
    ASSERT_NE(VeldraProHandTargetData::FindUnusableProfileReason(profile.get()), nullptr);

    EstimationSystemSettings settings;
    EstimationSystem system(&settings);
    HubraLite::Users::User user;
    user.SetUserID(1);
    user.SetLeftGloveID(s_GloveID);
    // The sample comes from the unedited profile. The temporary lives until the end of this
    // statement, long enough for the call to read it.
    const auto sample = VeldraProTest::MakeCurledSample(*std::unique_ptr<Profile>(Profile::Default(Side::Left)), 0, 0);
    Glove glove = MakeGlove(Side::Left, sample->Clone(), Tick(0));
    UserDeviceData data(&user);
    data.SetLeftGloveDataPtr(&glove);
    // The test keeps ownership: the profile is declared before the user data, and so outlives it.
    data.AddGloveProfilePtr(profile.get());
    LogCapture log;
    // Every frame is current, so nothing but the profile stands in the way of a target. One error
    // over 20 frames shows that the failure is not reported anew at each tick.
    for (int frame = 0; frame < 20; ++frame)
    {
        glove.SetFrameTime(Tick(frame));
        system.Update(Tick(frame), {&data});
    }
    EXPECT_EQ(system.GetHandTargetCount(), 0u);
    size_t errors = 0;
    for (const auto& line : log.Lines())
    {
        // Counts errors of any text, so an unrelated one would fail the test too.
        errors += line.severity == s_Error ? 1 : 0;
    }
    EXPECT_EQ(errors, 1u);
}

TEST(VeldraProHandTarget, UpdateAnimatesOnlyFramesOfThisTickAndPlacesTheWristAtTheOrigin)
{
    auto target = MakeTarget(Side::Left, Profile::Default(Side::Left));
    {
        LogCapture log;
        // A null glove is tolerated: the call logs a warning and animates nothing.
        EXPECT_FALSE(target->Update(Tick(0), nullptr, nullptr, nullptr));
        EXPECT_TRUE(log.Contains("GetGloveData nullptr", s_Warn));
    }
    const auto sample = VeldraProTest::MakeCurledSample(*target->GetProfile(), 40.0f, 20.0f);
    const Glove old = MakeGlove(Side::Left, sample->Clone(), Tick(0));
    // The frame is from tick 0 while the update runs at tick 1, and a single tick of age is enough
    // to refuse it.
    EXPECT_FALSE(target->Update(Tick(1), &old, nullptr, nullptr));
    EXPECT_EQ(target->GetLastFrameTime(), s_Start);
    // Tick 0 equals the start time, so the time check above says little by itself; the wrist still
    // at its rest position shows that no animation took place.
    EXPECT_TRUE(VecNear(target->GetHand()->GetWristNode()->GetWorldPosition(), target->GetProfile()->GetWristPosition()));

    const Glove current = MakeGlove(Side::Left, sample->Clone(), Tick(2));
    EXPECT_FALSE(target->Update(Tick(2), &current, nullptr, nullptr));
    EXPECT_EQ(target->GetLastFrameTime(), Tick(2));
    const Node* wrist = target->GetHand()->GetWristNode();
    EXPECT_TRUE(VecNear(wrist->GetWorldPosition(), glm::vec3(0.0f)));
    EXPECT_TRUE(SameRotation(wrist->GetWorldRotation(), s_Identity));
    EXPECT_TRUE(AllRotationsUnit(*target));
    ASSERT_NE(target->GetHand()->GetLocalWristTransformPtr(), nullptr);

    // The fingers curl as the sample says: the distal bones lie as their
    // sensors (three joints of 40 degrees), up to the small turn of the
    // casing compensation, and the knuckles bend; a fist bends the middle
    // joints too; a flat hand stays flat.
    for (unsigned int finger = 1; finger < 5; ++finger)
    {
        const auto* bones = target->GetHand()->GetFinger(finger);
        const glm::quat distal = bones->GetBonePtrAt(2)->GetNode()->GetWorldRotation();
        // What remains after undoing the expected turn is the error, whichever axis it is about; 8
        // degrees leave room for the compensation.
        EXPECT_LT(glm::degrees(glm::angle(distal * glm::inverse(Turn(s_X, 120.0f)))), 8.0f) << finger;
        EXPECT_GT(BendOf(bones->GetBonePtrAt(0)->GetNode()), 20.0f) << finger;
    }
    // At 70 degrees per joint the fingertips are turned by 210 degrees in all, past half a turn.
    const auto fist = VeldraProTest::MakeCurledSample(*target->GetProfile(), 70.0f, 20.0f);
    const Glove fistGlove = MakeGlove(Side::Left, fist->Clone(), Tick(3));
    EXPECT_FALSE(target->Update(Tick(3), &fistGlove, nullptr, nullptr));
    EXPECT_EQ(target->GetLastFrameTime(), Tick(3));
    for (unsigned int finger = 1; finger < 5; ++finger)
    {
        const auto* bones = target->GetHand()->GetFinger(finger);
        EXPECT_GT(BendOf(bones->GetBonePtrAt(1)->GetNode()), 30.0f) << finger;
    }
    // The same target goes from fist to flat hand, so the middle joints must drop from over 30 to
    // under 5 degrees in one frame, with nothing left of the earlier pose.
    const auto flat = VeldraProTest::MakeCurledSample(*target->GetProfile(), 0.0f, 0.0f);
    const Glove flatGlove = MakeGlove(Side::Left, flat->Clone(), Tick(4));
    EXPECT_FALSE(target->Update(Tick(4), &flatGlove, nullptr, nullptr));
    EXPECT_EQ(target->GetLastFrameTime(), Tick(4));
    for (unsigned int finger = 1; finger < 5; ++finger)
    {
        const auto* bones = target->GetHand()->GetFinger(finger);
        EXPECT_LT(BendOf(bones->GetBonePtrAt(1)->GetNode()), 5.0f) << finger;
    }
}

// The return value carries no information here. Callers that need to know whether a frame was used
// have to compare the last frame time with the tick.
TEST(VeldraProHandTarget, UpdateAnswersFalseOnEveryPathAndTheFrameTimeSaysWhetherTheFrameWasTaken)
{
    EstimationSystemSettings pinch;
    pinch.m_PinchCompensation = true;
    ProfileEdits twoProportions;
    twoProportions.indexProportions = {0.5f, 0.3f};
    struct Case
    {
        const char* name;
        // The target's profile (the default one when null) and settings.
        Profile* (*profile)(const ProfileEdits&);
        const EstimationSystemSettings* settings;
        // The glove handed to Update at tick 1 (none: a null glove).
        bool glove;
        int frameTick;
        bool readable;
        bool taken;
    };
    // Neither lambda captures anything, which is what lets them convert to the plain function
    // pointer in Case.
    const auto defaultProfile = [](const ProfileEdits&) { return Profile::Default(Side::Left); };
    const auto editedProfile = [](const ProfileEdits& edits) { return MakeProfile(Side::Left, edits); };
    // The four refused cases each break one condition, the glove, its frame time, its sample or
    // the profile, and keep the others good. This way the unchanged time can be put down to that
    // one cause.
    const Case cases[] = {
        {"no glove", defaultProfile, nullptr, false, 1, true, false},
        {"frame of an earlier tick", defaultProfile, nullptr, true, 0, true, false},
        {"unreadable sample", defaultProfile, nullptr, true, 1, false, false},
        {"no hand model", editedProfile, nullptr, true, 1, true, false},
        {"animated frame", defaultProfile, nullptr, true, 1, true, true},
        {"animated frame with pinch compensation", defaultProfile, &pinch, true, 1, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto target = MakeTarget(Side::Left, c.profile(twoProportions), c.settings);
        const auto sample = VeldraProTest::MakeCurledSample(*std::unique_ptr<Profile>(Profile::Default(Side::Left)),
                                                            40.0f, 20.0f);
        // The cast gives both branches a common type, as the two sample classes convert to their
        // base but not to each other.
        GloveRaw* raw = c.readable ? static_cast<GloveRaw*>(sample->Clone()) : new TarviGloveRaw();
        // The glove is made even when a null one is passed on, so that the new sample is always
        // handed to a glove.
        const Glove glove = MakeGlove(Side::Left, raw, Tick(c.frameTick));
        EXPECT_FALSE(target->Update(Tick(1), c.glove ? &glove : nullptr, nullptr, nullptr));
        // Tick 1 lies one millisecond after the start time, so the two outcomes cannot be
        // confused.
        EXPECT_EQ(target->GetLastFrameTime(), c.taken ? Tick(1) : s_Start);
    }
}

TEST(VeldraProHandTarget, UnreadableSamplesSkipTheFrameWithOneWarningPerRun)
{
    auto target = MakeTarget(Side::Right, Profile::Default(Side::Right));
    const auto good = VeldraProTest::MakeCurledSample(*target->GetProfile(), 30.0f, 10.0f);
    const auto nan = std::nanf("");
    struct Case
    {
        const char* name;
        // Called once per frame, because each glove needs a sample of its own.
        std::function<GloveRaw*()> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no sample", [] { return nullptr; }, "no raw sample"},
        {"flex sample", [] { return new TarviGloveRaw(); }, "not a magnetic-sensor sample"},
        {"four sensors",
         [] {
             auto* raw = new LumarGloveRaw();
             // A deserialised sample can carry fewer sensors.
             *raw = LumarGloveRaw();
             return raw;
         },
         nullptr},
        {"NaN position",
         [&] {
             // Works on a clone, since the good sample is needed unspoiled to end each run.
             auto* raw = good->Clone();
             raw->UpdateSensorData(2, glm::vec3(nan, 0.0f, 0.0f), s_Identity);
             return raw;
         },
         "not finite"},
        {"NaN IMU",
         [&] {
             auto* raw = good->Clone();
             raw->SetImu(glm::quat(nan, 0.0f, 0.0f, 0.0f));
             return raw;
         },
         "IMU"},
        {"zero rotation",
         [&] {
             auto* raw = good->Clone();
             // Zeros are finite, so the NaN check lets them through, but a quaternion without
             // length cannot be normalised and needs its own reason.
             raw->UpdateSensorData(1, glm::vec3(0.0f), glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
             return raw;
         },
         "not a rotation"},
    };
    // Runs on across the cases so that no tick is used twice: a case takes three ticks for bad
    // frames and a fourth for the good one, then the next case goes on from there.
    int frame = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.reason == nullptr)
        {
            continue;
        }
        LogCapture log;
        for (int i = 0; i < 3; ++i)
        {
            const Glove glove = MakeGlove(Side::Right, c.make(), Tick(++frame));
            EXPECT_FALSE(target->Update(Tick(frame), &glove, nullptr, nullptr));
            EXPECT_NE(target->GetLastFrameTime(), Tick(frame));
        }
        // Three bad frames in a row give one warning. Seeing one again in the next case depends on
        // the good frame in between.
        EXPECT_EQ(log.Count("Skipping frames", s_Warn), 1u);
        EXPECT_TRUE(log.Contains(c.reason, s_Warn));
        // A readable sample re-arms the warning for the next run.
        const Glove glove = MakeGlove(Side::Right, good->Clone(), Tick(++frame));
        EXPECT_FALSE(target->Update(Tick(frame), &glove, nullptr, nullptr));
        EXPECT_EQ(target->GetLastFrameTime(), Tick(frame));
        // Shows that no NaN or zero rotation of the refused frames has stayed in the skeleton.
        EXPECT_TRUE(AllRotationsUnit(*target));
    }

    std::array<Transform, 5> four = VeldraProTest::DefaultSensors();
    EXPECT_STREQ(VeldraProHandTargetData::FindUnreadableReason(nullptr), "the glove has no raw sample");
    LumarGloveRaw five(four, s_Identity);
    // A null reason means that the sample can be read; otherwise the text says what is wrong with
    // it.
    EXPECT_EQ(VeldraProHandTargetData::FindUnreadableReason(&five), nullptr);
}

TEST(VeldraProHandTarget, SensorCalibrationAppliesTheWristAndSensorOffsets)
{
    ProfileEdits identity;
    // With both offsets set to the identity, calibration has nothing to apply, and any change to a
    // sensor or the IMU would be its own doing.
    identity.keepWristOffset = false;
    identity.identitySensors = true;
    const std::unique_ptr<Profile> plain(MakeProfile(Side::Left, identity));
    const auto raw = VeldraProTest::MakeCurledSample(*plain, 25.0f, 10.0f);
    raw->SetImu(Turn(s_Y, 30.0f));
    const std::unique_ptr<LumarGloveRaw> same(VeldraProHandTargetData::CalibrateGloveData(plain.get(), raw.get()));
    ASSERT_NE(same, nullptr);
    // The result is a separate object, which the caller has to delete.
    EXPECT_NE(same.get(), raw.get());
    EXPECT_TRUE(SameRotation(same->GetImu(), raw->GetImu()));
    for (size_t n = 0; n < 5; ++n)
    {
        EXPECT_TRUE(VecNear(same->GetSensorData()[n].GetPosition(), raw->GetSensorData()[n].GetPosition(), 1e-6f));
        EXPECT_TRUE(SameRotation(same->GetSensorData()[n].GetRotation(), raw->GetSensorData()[n].GetRotation()));
    }

    // A flat sensor moves its Y offset down.
    const Transform flat = VeldraProHandTargetData::CalibateSensorData(Transform(glm::vec3(0.1f, 0.0f, 0.0f), s_Identity,
                                                                                 glm::vec3(2.0f)),
                                                                       s_Identity, s_Identity, 0.01f);
    EXPECT_TRUE(VecNear(flat.GetPosition(), glm::vec3(0.1f, -0.01f, 0.0f), 1e-6f));
    // The scale is not carried over: 2 goes in and 1 comes out.
    EXPECT_EQ(flat.GetScale(), glm::vec3(1.0f));

    // The IMU takes the offset on the right, the sensors its inverse on the
    // left.
    ProfileEdits turned = identity;
    turned.wristOffset = Turn(s_Z, 5.0f);
    const std::unique_ptr<Profile> offset(MakeProfile(Side::Left, turned));
    std::array<Transform, 5> sensors = VeldraProTest::DefaultSensors();
    for (Transform& sensor : sensors)
    {
        // With every sensor at +X and unturned, the wrist offset can be read straight from the
        // resulting position.
        sensor = Transform(s_X, s_Identity, glm::vec3(1.0f));
    }
    const LumarGloveRaw unit(sensors, s_Identity);
    const std::unique_ptr<LumarGloveRaw> out(VeldraProHandTargetData::CalibrateGloveData(offset.get(), &unit));
    EXPECT_TRUE(SameRotation(out->GetImu(), Turn(s_Z, 5.0f), 1e-6f));
    // Five degrees of offset appear as minus five here: +X ends near (0.996, -0.087, 0).
    EXPECT_TRUE(VecNear(out->GetSensorData()[3].GetPosition(), Turn(s_Z, -5.0f) * s_X, 1e-6f));
    // The input must stay as it was, since the casing step takes the raw sample beside the
    // calibrated one.
    EXPECT_TRUE(VecNear(unit.GetSensorData()[3].GetPosition(), s_X));
}

TEST(VeldraProHandTarget, CasingCompensationZeroLeavesWristImuAndSensorsAlone)
{
    EstimationSystemSettings off;
    off.m_CasingCompensation = 0.0f;
    auto target = MakeTarget(Side::Left, Profile::Default(Side::Left), &off);
    const Profile& profile = *target->GetProfile();
    const auto raw = VeldraProTest::MakeCurledSample(profile, 70.0f, 60.0f);
    const std::unique_ptr<LumarGloveRaw> calibrated(VeldraProHandTargetData::CalibrateGloveData(&profile, raw.get()));

    // Joints bent far enough to set every correction off.
    const FingerProfile& middle = *profile.GetFingerPtrs()[1];
    // Sensor 0 belongs to the thumb, so the middle finger is sensor 2 but finger 1 in the profile.
    FingerIKData bent = FingerIKData::Solve(calibrated->GetSensorData()[2], middle.GetMcpPosition(), s_Identity,
                                            HubraLite::EstimationSystem::Hands::DigitLengths::FromFinger(middle),
                                            false);
    // Guards the test itself: if the joints were hardly bent, zero strength would leave the pose
    // alone for the wrong reason.
    ASSERT_GT(bent.GetPipAngle(), 60.0f);
    ASSERT_GT(bent.GetDipAngle(), 30.0f);
    // One solved finger stands in for all four, so each of them is bent equally far.
    const VeldraProHandTargetData::FingerResults fingers{&bent, &bent, &bent, &bent};
    ThumbIKData thumb;

    target->GetHand()->SetImuWristRotation(Turn(s_Y, 10.0f));
    target->ApplyCasingCompensation(fingers, &thumb, 0.0f);
    const Node* wrist = target->GetHand()->GetWristNode();
    // Exact equality, because a strength of 0 must leave the wrist untouched and not merely close.
    EXPECT_EQ(wrist->GetWorldPosition(), profile.GetWristPosition());
    EXPECT_EQ(wrist->GetWorldRotation(), s_Identity);
    EXPECT_TRUE(SameRotation(target->GetHand()->GetImuWristRotation(), Turn(s_Y, 10.0f), 1e-6f));
    // This pointer is read again after the call at full strength, so the test relies on the hand
    // updating the transform in place instead of replacing it.
    const Transform* local = target->GetHand()->GetLocalWristTransformPtr();
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(VecNear(local->GetPosition(),
                        profile.GetWristRotationOffset() * profile.GetWristPosition() +
                            VeldraProHandTargetData::s_LocalWristShift,
                        1e-6f));

    // The correction writes into the sample it is given, so it gets a copy and the calibrated
    // values remain for comparison.
    LumarGloveRaw kept(*calibrated);
    target->ApplySensorCasingCompensation(&kept, raw.get(), fingers, 0.0f);
    for (size_t n = 0; n < 5; ++n)
    {
        EXPECT_EQ(kept.GetSensorData()[n].GetPosition(), calibrated->GetSensorData()[n].GetPosition()) << n;
        EXPECT_EQ(kept.GetSensorData()[n].GetRotation(), calibrated->GetSensorData()[n].GetRotation()) << n;
    }

    // At full strength the bent fingers' sensors move, the thumb's does not,
    // and the fist correction moves the wrist.
    target->ApplySensorCasingCompensation(&kept, raw.get(), fingers, 1.0f);
    // The copy was still unchanged after the pass at strength 0, so these differences come from
    // the single pass at strength 1.
    EXPECT_EQ(kept.GetSensorData()[0].GetPosition(), calibrated->GetSensorData()[0].GetPosition());
    EXPECT_GT(glm::length(kept.GetSensorData()[1].GetPosition() - calibrated->GetSensorData()[1].GetPosition()), 1e-4f);
    target->ApplyCasingCompensation(fingers, &thumb, 1.0f);
    EXPECT_GT(glm::length(wrist->GetWorldPosition() - profile.GetWristPosition()), 1e-4f);
    EXPECT_TRUE(VecNear(local->GetPosition(),
                        profile.GetWristRotationOffset() * wrist->GetWorldPosition() +
                            VeldraProHandTargetData::s_LocalWristShift,
                        1e-6f));
}

TEST(VeldraProHandTarget, CmcFlexTurnsRingAndPinkyMetacarpalsOppositeWaysBySide)
{
    // Holds the pinky's turn for left and then right. Exactly opposite axes have a dot product of
    // -1, and the limit of -0.9 allows them to be about 25 degrees off.
    glm::quat turned[2];
    int index = 0;
    for (const Side side : {Side::Left, Side::Right})
    {
        // Both targets use the left profile, so the side given to the glove is the only thing that
        // differs.
        auto target = MakeTarget(side, Profile::Default(Side::Left));
        const Node* pinky = target->GetHand()->GetFinger(4)->GetMetacarpalBonePtr()->GetNode();
        const Node* ring = target->GetHand()->GetFinger(3)->GetMetacarpalBonePtr()->GetNode();
        const glm::quat pinkyRest = pinky->GetWorldRotation();
        const glm::quat ringRest = ring->GetWorldRotation();
        target->AnimateCmcJoints(0.0f);
        EXPECT_TRUE(SameRotation(pinky->GetWorldRotation(), pinkyRest, 1e-6f));
        EXPECT_TRUE(SameRotation(ring->GetWorldRotation(), ringRest, 1e-6f));
        target->AnimateCmcJoints(1.0f);
        // Taking the rest rotation out leaves the turn added by the flex, which can then be
        // compared between the sides.
        turned[index++] = pinky->GetWorldRotation() * glm::inverse(pinkyRest);
        EXPECT_GT(glm::degrees(glm::angle(turned[index - 1])), 20.0f);
    }
    // Same profile geometry, opposite senses.
    EXPECT_LT(glm::dot(glm::axis(turned[0]), glm::axis(turned[1])), -0.9f);
}

TEST(VeldraProHandTarget, ThreeThousandExtremeFramesKeepEveryRotationFiniteAndUnit)
{
    EstimationSystemSettings settings;
    // Three times full strength, so the corrections overshoot as well as the sensor data.
    settings.m_CasingCompensation = 3.0f;
    EstimationSystem system(&settings);
    HubraLite::Users::User user;
    user.SetUserID(1);
    user.SetRightGloveID(s_GloveID);
    const std::unique_ptr<Profile> profile(Profile::Default(Side::Right));
    Glove glove = MakeGlove(Side::Right, VeldraProTest::MakeCurledSample(*profile, 0, 0)->Clone(), Tick(0));
    // Keeps a pointer to the glove, so each frame changes that same glove in place and the data
    // need not be set up again.
    UserDeviceData data(&user);
    data.SetRightGloveDataPtr(&glove);
    data.AddGloveProfilePtr(profile.get());

    std::mt19937 random(2500);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float scales[] = {0.0f, 1e-7f, 0.03f, 0.2f, 5.0f, 1e4f, 1e18f};
    const float nan = std::nanf("");
    for (int frame = 0; frame < 3000; ++frame)
    {
        std::array<Transform, 5> sensors = VeldraProTest::DefaultSensors();
        for (size_t n = 0; n < sensors.size(); ++n)
        {
            // Drawn per sensor, so a single hand can mix a finger at the source with one at 1e18,
            // whose square still fits into a float but whose cube does not.
            const float scale = scales[static_cast<size_t>(random()) % 7];
            glm::quat rotation(unit(random), unit(random), unit(random), unit(random));
            if (frame % 11 == 0)
            {
                // The rotations are not normalised here in any frame; on every eleventh they
                // shrink to about 1e-4 in length, which is tiny but not zero.
                rotation *= 1e-4f;
            }
            sensors[n] = Transform(glm::vec3(unit(random), unit(random), unit(random)) * scale, rotation,
                                   glm::vec3(1.0f));
        }
        if (frame % 97 == 0)
        {
            // All sensors on one point, on the source.
            for (Transform& sensor : sensors)
            {
                sensor.SetPosition(glm::vec3(0.0f));
            }
        }
        auto* raw = new LumarGloveRaw(sensors, glm::quat(unit(random), unit(random), unit(random), unit(random)));
        if (frame % 50 == 0)
        {
            // One NaN sensor makes the whole sample unreadable. Frame 0 is such a frame, so the
            // first checks run on a target that has not been animated yet.
            raw->UpdateSensorData(1, glm::vec3(nan), s_Identity);
        }
        glove.SetRaw(raw);
        // Without the new frame time the sample would count as old, and the pose would simply stay
        // as it was.
        glove.SetFrameTime(Tick(frame));
        system.Update(Tick(frame), {&data});
        // The target must survive unreadable frames, and it exists from frame 0 although that
        // sample is refused.
        ASSERT_EQ(system.GetHandTargetCount(), 1u);
        const auto* target = dynamic_cast<const VeldraProHandTargetData*>(system.GetHandTarget(s_GloveID));
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(AllRotationsUnit(*target)) << frame;
        ASSERT_TRUE(IsFinite(target->GetHand()->GetImuWristRotation())) << frame;
        // Runs the outputs on 30 of the 3000 frames: 1, 101 and so on up to 2901. Each comes right
        // after an unreadable frame, so they also cover the return to good data.
        if (frame % 100 == 1)
        {
            for (const auto& output : system.GenerateRawSkeleton(Tick(frame), HandMotion::IMU, true))
            {
                for (uint32_t i = 0; i < output->GetNumberOfNodes(); ++i)
                {
                    const Transform world = output->GetNode(i)->GetWorldTransform();
                    ASSERT_TRUE(IsFinite(world.GetPosition()) && IsFinite(world.GetRotation())) << frame;
                    ASSERT_NEAR(glm::length(world.GetRotation()), 1.0f, 1e-3f) << frame;
                }
            }
            for (const auto& ergonomics : system.GenerateErgonomics(Tick(frame), true))
            {
                for (const auto& value : ergonomics->GetData())
                {
                    // The angles are derived from the same poses and have no length to check, so
                    // being finite is all that is asked of them.
                    ASSERT_TRUE(std::isfinite(value.second)) << frame;
                }
            }
        }
    }
}
