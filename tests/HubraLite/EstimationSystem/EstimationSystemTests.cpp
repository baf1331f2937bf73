/*
 * Checks how the estimation system creates, keeps, feeds and drops one hand target per glove, and
 * what it then reports as ergonomics and raw skeletons. The lifecycle tests replace the real
 * targets with ones that count frames, pass a hand-picked time and a list of user entries to
 * Update, and read the targets back by glove ID. A random run holds the same system against a
 * small model that applies the rules by plain searches. The later tests run the real estimation of
 * one left glove through a fixture and compare its skeletons with a slower reference. A glove's
 * first tick creates its target and a later tick processes a frame, so tests that need a processed
 * frame call Update twice.
 */
#include "HubraLite/EstimationSystem/EstimationSystem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/UserDeviceData.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetData.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "HubraLite/Definitions/User.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::SkeletonProxyData;
using HubraLite::Definitions::UserDeviceData;
using HubraLite::Definitions::Calibration::GloveProfile;
using HubraLite::Definitions::Calibration::GloveProfileType;
using HubraLite::EstimationSystem::EstimationSystem;
using HubraLite::EstimationSystem::Hands::HandTargetData;
using HubraLite::Users::User;
using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// Lies 100 s past the default time point, so frames stamped before the start, down to 10 s earlier
// in the random test, still come after a default-constructed time.
const TimePoint s_Start = TimePoint() + 100s;

// A target that only counts its frames; enough to follow the lifecycle
// without a skeleton.
class CountingTarget : public HandTargetData
{
public:
    // The base gets a null third argument because these targets need nothing beyond user, glove
    // and frame time. A virtual call inside a constructor resolves to this class's own Setup, so
    // the proxy data is reset before anyone sees the target.
    CountingTarget(unsigned int id, TimePoint now, const User* user, const Glove* glove)
        : HandTargetData(id, now, nullptr, user, glove)
    {
        Setup();
    }

    bool Setup() override
    {
        ResetSkeletonProxyData();
        return true;
    }

    // A refused frame changes neither the count nor the frame time, so the target goes on ageing
    // towards its timeout. An accepted one changes both together, which ModelTick mirrors with its
    // own frames and last.
    bool Update(const TimePoint& now, const Glove* glove, const HubraLite::Definitions::Tracker*,
                const HubraLite::Definitions::TrackerOffset*) override
    {
        if (!IsNewGloveDataAvailable(now, glove))
        {
            return false;
        }
        ++frames;
        SetFrameTime(now);
        return true;
    }

    int frames = 0;
};

// The estimation system with counting targets for every family but Unknown,
// whatever this build estimates.
class TestEstimationSystem : public EstimationSystem
{
public:
    // The null argument stands where the fixture further down passes its settings; the counting
    // targets read none.
    TestEstimationSystem() : EstimationSystem(nullptr) {}

    // Stands in for the creation of real targets. The Unknown family yields null, which the test
    // of the reported log line relies on. For other families the profile is moved into this object
    // instead of into the target, so a test can look at exactly what the system handed over.
    std::unique_ptr<HandTargetData> CreateHandTarget(uint32_t id, TimePoint now, const User* user, const Glove* glove,
                                                     std::unique_ptr<GloveProfile> profile) override
    {
        if (glove->GetInfo().GetFamilyType() == DeviceFamilyType::Unknown)
        {
            return nullptr;
        }
        profiles.push_back(std::move(profile));
        return std::make_unique<CountingTarget>(id, now, user, glove);
    }

    // The unchecked cast holds because every target of this system comes from CreateHandTarget
    // above. An unknown glove gives null, and a null pointer stays null through the cast, so tests
    // check the count or the pointer before using it. Tests remember a target's ID across ticks,
    // not this pointer, since a later Update may drop the target.
    const CountingTarget* Target(uint32_t gloveID) const
    {
        return static_cast<const CountingTarget*>(GetHandTarget(gloveID));
    }

    // One entry for each created target, in order of creation, null where the system passed no
    // profile. Entries stay after their target is dropped.
    std::vector<std::unique_ptr<GloveProfile>> profiles;
};

class TestProfile : public GloveProfile
{
public:
    TestProfile(GloveProfileType type, Side side, std::chrono::system_clock::time_point created)
        : GloveProfile(type, created, side)
    {
    }
    // The caller owns the returned object. The copy keeps type, side and creation time, so a clone
    // is recognised in a test by its timestamp although its address differs.
    GloveProfile* Clone() const override { return new TestProfile(*this); }
};

User MakeUser(uint32_t id)
{
    User user;
    user.SetUserID(id);
    return user;
}

// The raw data is null, which is enough for targets that look at frame times alone. The side
// belongs to the glove itself and is independent of the slot of the user entry it is later put in;
// the random test mixes the two on purpose.
Glove MakeGlove(uint32_t id, Side side, DeviceFamilyType family, TimePoint frameTime)
{
    Glove glove(GloveInfo(id, side, family), nullptr);
    glove.SetFrameTime(frameTime);
    return glove;
}

// The pointers refer to the elements of the given vector, so they hold only until it grows, is
// cleared or goes away. Tests therefore build a new list for each Update. Taking a non-const
// reference also keeps a temporary vector from being passed.
std::vector<UserDeviceData*> List(std::vector<UserDeviceData>& data)
{
    std::vector<UserDeviceData*> list;
    for (UserDeviceData& entry : data)
    {
        list.push_back(&entry);
    }
    return list;
}

// The age is cut to whole milliseconds before it is compared, so the limit of 5 s is passed at
// 5.001 s and not one nanosecond after 5 s.
TEST(EstimationSystem, TimeoutCountsWholeMilliseconds)
{
    struct Case
    {
        std::chrono::nanoseconds age;
        bool timedOut;
    };
    // 5000999999 ns is cut to 5000 ms, which is not above the limit, while 5001 ms is. An age of
    // -1 s, a frame stamped later than the tick, does not count as timed out.
    const Case cases[] = {
        {0ns, false},
        {5s, false},
        {5000999999ns, false},
        {5001ms, true},
        {60s, true},
        {-1s, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.age.count());
        EXPECT_EQ(EstimationSystem::IsTimedOut(s_Start + c.age, s_Start), c.timedOut);
    }
}

// Each row: how old the glove's frame is when it first shows up, and whether
// it gets a target.
TEST(EstimationSystem, NewGloveGetsATargetUnlessTimedOut)
{
    struct Case
    {
        const char* name;
        DeviceFamilyType family;
        std::chrono::nanoseconds age;
        bool created;
    };
    // 5000900 us is cut to 5000 ms and still gets a target, 5001 ms does not. The row of the
    // unknown family has a fresh frame, so it fails because CreateHandTarget returns null and not
    // because of the timeout.
    const Case cases[] = {
        {"fresh flex glove", DeviceFamilyType::Tarvi1, 0ns, true},
        {"fresh Tarvi3", DeviceFamilyType::Tarvi3, 0ns, true},
        {"5.0009 s old", DeviceFamilyType::Tarvi2, 5000900us, true},
        {"5.001 s old", DeviceFamilyType::Tarvi2, 5001ms, false},
        {"unknown family", DeviceFamilyType::Unknown, 0ns, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEstimationSystem system;
        const User user = MakeUser(7);
        Glove glove = MakeGlove(0x100, Side::Right, c.family, s_Start - c.age);
        std::vector<UserDeviceData> data{UserDeviceData(&user)};
        data[0].SetRightGloveDataPtr(&glove);
        system.Update(s_Start, List(data));
        // This has to be an ASSERT: with no target, Target returns null and the checks below would
        // dereference it.
        ASSERT_EQ(system.GetHandTargetCount(), c.created ? 1u : 0u);
        if (c.created)
        {
            EXPECT_EQ(system.Target(0x100)->GetUserID(), 7u);
            EXPECT_EQ(system.Target(0x100)->GetSide(), Side::Right);
        }
    }
}

// Follows one glove through the two clocks of the rule, the last frame of the glove and the last
// frame the target took. Either one being recent is enough to keep the target.
TEST(EstimationSystem, TargetIsDroppedOnlyWhenGloveAndTargetAreBothSilent)
{
    TestEstimationSystem system;
    const User user = MakeUser(1);
    Glove glove = MakeGlove(0x200, Side::Left, DeviceFamilyType::Tarvi1, s_Start);
    std::vector<UserDeviceData> data{UserDeviceData(&user)};
    data[0].SetLeftGloveDataPtr(&glove);
    system.Update(s_Start, List(data));
    system.Update(s_Start, List(data)); // the frame of this tick is processed
    ASSERT_EQ(system.Target(0x200)->frames, 1);

    // Nothing new: at 5.0009 s both are 5.000 s old and the target stays.
    system.Update(s_Start + 5000900us, List(data));
    ASSERT_EQ(system.GetHandTargetCount(), 1u);

    // A fresh glove frame keeps a target whose own last frame is old.
    glove.SetFrameTime(s_Start + 6s);
    // The glove's frame is 1 ms old here, the target's own last frame 6.001 s. The glove alone
    // keeps the target, yet its frame is not counted because its time differs from the tick's.
    system.Update(s_Start + 6s + 1ms, List(data));
    ASSERT_EQ(system.GetHandTargetCount(), 1u);
    EXPECT_EQ(system.Target(0x200)->frames, 1) << "a frame of another tick is not processed";

    // Both silent for more than 5.001 s: dropped, and not re-added.
    system.Update(s_Start + 11002ms, List(data));
    // At 11.002 s the glove's frame from 6 s is 5.002 s old and the target's own is 11.002 s old.
    // The glove is still listed, but the same age that drops the target also bars a new one, so
    // the count stays at zero.
    EXPECT_EQ(system.GetHandTargetCount(), 0u);
}

// Both gloves sent 1 ms before the second tick, so the timeout plays no part: a target goes as
// soon as no entry lists its glove.
TEST(EstimationSystem, EmptyListDropsEveryTarget)
{
    TestEstimationSystem system;
    const User user = MakeUser(1);
    Glove left = MakeGlove(1, Side::Left, DeviceFamilyType::Tarvi3, s_Start);
    Glove right = MakeGlove(2, Side::Right, DeviceFamilyType::Tarvi3, s_Start);
    std::vector<UserDeviceData> data{UserDeviceData(&user)};
    data[0].SetLeftGloveDataPtr(&left);
    data[0].SetRightGloveDataPtr(&right);
    system.Update(s_Start, List(data));
    ASSERT_EQ(system.GetHandTargetCount(), 2u);
    system.Update(s_Start + 1ms, {});
    EXPECT_EQ(system.GetHandTargetCount(), 0u);
}

// The old target no longer matches the user of any entry and is dropped, and the glove, 1 ms old,
// is added again within the same Update. A count of one shows there is no tick without a target,
// and the changed ID shows the target was made anew and not handed over.
TEST(EstimationSystem, GloveMovingToAnotherUserGetsANewTargetInOneTick)
{
    TestEstimationSystem system;
    const User first = MakeUser(1);
    const User second = MakeUser(2);
    Glove glove = MakeGlove(0x300, Side::Left, DeviceFamilyType::Tarvi2, s_Start);
    std::vector<UserDeviceData> data{UserDeviceData(&first)};
    data[0].SetLeftGloveDataPtr(&glove);
    system.Update(s_Start, List(data));
    // The ID is copied now because the target behind it is gone after the next Update.
    const unsigned int firstTarget = system.Target(0x300)->GetID();

    std::vector<UserDeviceData> moved{UserDeviceData(&second)};
    moved[0].SetLeftGloveDataPtr(&glove);
    system.Update(s_Start + 1ms, List(moved));
    ASSERT_EQ(system.GetHandTargetCount(), 1u);
    EXPECT_EQ(system.Target(0x300)->GetUserID(), 2u);
    EXPECT_NE(system.Target(0x300)->GetID(), firstTarget);
}

// Both entries list the same glove object, and the first entry in list order wins.
TEST(EstimationSystem, SharedGloveGoesToTheFirstUserOnly)
{
    TestEstimationSystem system;
    const User first = MakeUser(1);
    const User second = MakeUser(2);
    Glove glove = MakeGlove(0x400, Side::Right, DeviceFamilyType::Tarvi1, s_Start);
    std::vector<UserDeviceData> data{UserDeviceData(&first), UserDeviceData(&second)};
    data[0].SetRightGloveDataPtr(&glove);
    data[1].SetRightGloveDataPtr(&glove);
    // One tick creates the target; the two after it would reveal the users taking the glove from
    // each other, as each such change would raise the ID above 0.
    for (int tick = 0; tick < 3; ++tick)
    {
        system.Update(s_Start + tick * 1ms, List(data));
    }
    ASSERT_EQ(system.GetHandTargetCount(), 1u);
    EXPECT_EQ(system.Target(0x400)->GetUserID(), 1u);
    EXPECT_EQ(system.Target(0x400)->GetID(), 0u) << "the target was never recreated";
}

// Walks one glove through four states: profiles that do not fit, a fitting one, a different
// fitting one, and none. These families get a target only while a profile of their kind and side
// is listed, whereas the flex families in the other tests get one without any.
TEST(EstimationSystem, ProfileFamiliesWaitForAFittingProfileAndFollowItsReplacement)
{
    struct Case
    {
        DeviceFamilyType family;
        GloveProfileType kind;
        GloveProfileType otherKind;
    };
    // The kind that fits one family is the wrong kind for the other, so accepting either kind for
    // both families would fail in each row.
    const Case cases[] = {
        {DeviceFamilyType::Veldra, GloveProfileType::Veldra, GloveProfileType::VeldraPro},
        {DeviceFamilyType::VeldraProHaptics, GloveProfileType::VeldraPro, GloveProfileType::Veldra},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.family));
        // Constructed before the system, so that it also catches lines logged while the system is
        // being built.
        KalvoTest::LogCapture log;
        TestEstimationSystem system;
        const User user = MakeUser(1);
        Glove glove = MakeGlove(0x500, Side::Left, c.family, s_Start);
        const auto created = std::chrono::system_clock::now();
        // Each of the two misfits differs from a fitting profile in exactly one property, kind or
        // side, so each condition is tested by itself. The newer profile equals the first in both
        // and differs in its creation time, one second later.
        TestProfile wrongKind(c.otherKind, Side::Left, created);
        TestProfile wrongSide(c.kind, Side::Right, created);
        TestProfile first(c.kind, Side::Left, created);
        TestProfile newer(c.kind, Side::Left, created + 1s);

        std::vector<UserDeviceData> data{UserDeviceData(&user)};
        data[0].SetLeftGloveDataPtr(&glove);
        data[0].AddGloveProfilePtr(&wrongKind);
        data[0].AddGloveProfilePtr(&wrongSide);
        system.Update(s_Start, List(data));
        EXPECT_EQ(system.GetHandTargetCount(), 0u);
        EXPECT_TRUE(log.Lines().empty()) << "waiting for a profile is silent";

        data[0].AddGloveProfilePtr(&first);
        system.Update(s_Start + 1ms, List(data));
        ASSERT_EQ(system.GetHandTargetCount(), 1u);
        ASSERT_EQ(system.profiles.size(), 1u);
        // The family must be handed a real profile, and the next line dereferences it.
        ASSERT_NE(system.profiles[0], nullptr);
        EXPECT_EQ(system.profiles[0]->GetInitTimestamp(), created) << "the target is given a clone";
        const unsigned int firstTarget = system.Target(0x500)->GetID();

        std::vector<UserDeviceData> replaced{UserDeviceData(&user)};
        replaced[0].SetLeftGloveDataPtr(&glove);
        replaced[0].AddGloveProfilePtr(&newer);
        // The glove, its user and its frame are unchanged, so the new ID can only come from the
        // replaced profile.
        system.Update(s_Start + 2ms, List(replaced));
        ASSERT_EQ(system.GetHandTargetCount(), 1u);
        EXPECT_NE(system.Target(0x500)->GetID(), firstTarget);

        std::vector<UserDeviceData> withoutProfile{UserDeviceData(&user)};
        withoutProfile[0].SetLeftGloveDataPtr(&glove);
        // The glove is just 3 ms old here, so it is the missing profile and not the timeout that
        // removes the target.
        system.Update(s_Start + 3ms, List(withoutProfile));
        EXPECT_EQ(system.GetHandTargetCount(), 0u);
    }
}

// Creation fails in every tick for such a glove, so the system has to remember that it has already
// reported it. That memory must end when the glove leaves the list.
TEST(EstimationSystem, UnknownFamilyIsReportedOncePerAppearance)
{
    KalvoTest::LogCapture log;
    TestEstimationSystem system;
    const User user = MakeUser(1);
    Glove glove = MakeGlove(0x600, Side::Left, DeviceFamilyType::Unknown, s_Start);
    std::vector<UserDeviceData> data{UserDeviceData(&user)};
    data[0].SetLeftGloveDataPtr(&glove);
    const std::string line = "AddHandTargetData - Hand estimation could not be initialized for glove with type : Unknown";

    for (int tick = 0; tick < 5; ++tick)
    {
        // A new frame in each tick makes the glove eligible every time, so five ticks give five
        // occasions for the message and a count of one proves the rest were held back.
        glove.SetFrameTime(s_Start + tick * 1ms);
        system.Update(s_Start + tick * 1ms, List(data));
    }
    EXPECT_EQ(log.Count(line), 1u);
    EXPECT_EQ(system.GetHandTargetCount(), 0u);

    // The empty list is the glove's departure; without this tick the count below would stay at
    // one.
    system.Update(s_Start + 10ms, {});
    glove.SetFrameTime(s_Start + 11ms);
    system.Update(s_Start + 11ms, List(data));
    EXPECT_EQ(log.Count(line), 2u) << "a glove that left and came back is reported again";
}

// A frame belongs to a tick only when its timestamp equals the tick's time exactly. The flag of
// GenerateErgonomics applies the same test to the targets: true returns those whose frame time is
// the given time, false returns them regardless of age.
TEST(EstimationSystem, OnlyGlovesWithAFrameOfThisTickAreProcessed)
{
    TestEstimationSystem system;
    const User user = MakeUser(1);
    Glove glove = MakeGlove(0x700, Side::Left, DeviceFamilyType::Tarvi1, s_Start);
    std::vector<UserDeviceData> data{UserDeviceData(&user)};
    data[0].SetLeftGloveDataPtr(&glove);
    system.Update(s_Start, List(data)); // created in this tick, processed from the next
    EXPECT_EQ(system.Target(0x700)->frames, 0);
    EXPECT_EQ(system.GenerateErgonomics(s_Start, true).size(), 1u) << "a new target counts as of its creation tick";
    EXPECT_TRUE(system.GenerateErgonomics(s_Start + 1ms, true).empty());
    EXPECT_EQ(system.GenerateErgonomics(s_Start + 1ms, false).size(), 1u);

    glove.SetFrameTime(s_Start + 1ms);
    system.Update(s_Start + 1ms, List(data));
    EXPECT_EQ(system.Target(0x700)->frames, 1);
    EXPECT_EQ(system.GenerateErgonomics(s_Start + 1ms, true).size(), 1u);

    // The frame is newer than the last one taken, and still not processed: start + 1.000001 ms is
    // not the tick's start + 2 ms. Being new is not enough.
    glove.SetFrameTime(s_Start + 1ms + 1ns);
    system.Update(s_Start + 2ms, List(data));
    EXPECT_EQ(system.Target(0x700)->frames, 1) << "a frame stamped with another time";
    EXPECT_TRUE(system.GenerateErgonomics(s_Start + 2ms, true).empty());
}

// The plain rules of a tick, written as front-to-back searches, for a
// model to hold the system against: a target is kept while an entry of its
// user has the target's glove on the target's side and not both are silent;
// a target takes the frame of the first entry whose glove on its side is its
// glove with a frame of the tick; then each glove that sent within the
// timeout and has no target (whoever's) gets one, in list order, left before
// right, on the side of the glove.
struct ModelTarget
{
    uint32_t glove;
    uint32_t user;
    // The side of the glove itself, not of the slot it was found in.
    Side side;
    int frames;
    // Starts at the tick of creation although no frame has been taken yet, so a new target counts
    // as current in that tick and its timeout runs from there.
    TimePoint last;
};

// The three passes must keep their order. Dropping comes first so that a glove which changed its
// user is free to be added in the same tick; adding comes last so that a new target starts with no
// frames and is first fed in the next tick.
void ModelTick(std::vector<ModelTarget>& targets, TimePoint now, const std::vector<UserDeviceData*>& list)
{
    // An entry without a user counts as user 0. The random test numbers its users from 1, so such
    // an entry is never confused with a real user.
    const auto userOf = [](const UserDeviceData& data) {
        return data.GetInfo() != nullptr ? data.GetInfo()->GetUserID() : 0u;
    };
    const auto gloveOn = [](const UserDeviceData& data, bool left) {
        return left ? data.GetLeftGloveDataPtr() : data.GetRightGloveDataPtr();
    };
    std::vector<ModelTarget> kept;
    for (const ModelTarget& target : targets)
    {
        // An entry that fails any condition does not drop the target, because a later entry may
        // still satisfy all of them. Stopping at the first match keeps a target from being copied
        // twice when its user is listed twice.
        for (const UserDeviceData* data : list)
        {
            const Glove* glove = data != nullptr ? gloveOn(*data, target.side == Side::Left) : nullptr;
            if (glove != nullptr && userOf(*data) == target.user && glove->GetInfo().GetDeviceID() == target.glove &&
                (!EstimationSystem::IsTimedOut(now, target.last) ||
                 !EstimationSystem::IsTimedOut(now, glove->GetLastFrameTime())))
            {
                kept.push_back(target);
                break;
            }
        }
    }
    targets = kept;
    for (ModelTarget& target : targets)
    {
        for (const UserDeviceData* data : list)
        {
            const Glove* glove = data != nullptr ? gloveOn(*data, target.side == Side::Left) : nullptr;
            // The user is not compared in this pass. In the random test a shared glove is one
            // object in all entries, so its frame time is the same whichever entry is found, and
            // the break keeps the frame from being counted twice.
            if (glove != nullptr && glove->GetInfo().GetDeviceID() == target.glove && glove->GetLastFrameTime() == now)
            {
                ++target.frames;
                target.last = now;
                break;
            }
        }
    }
    for (const UserDeviceData* data : list)
    {
        // The order decides which entry a glove listed several times belongs to, and must match
        // the order in which the system adds.
        for (const bool left : {true, false})
        {
            const Glove* glove = data != nullptr ? gloveOn(*data, left) : nullptr;
            if (glove == nullptr || EstimationSystem::IsTimedOut(now, glove->GetLastFrameTime()))
            {
                continue;
            }
            bool known = false;
            for (const ModelTarget& target : targets)
            {
                // The search also sees the targets appended earlier in this pass, so a glove
                // shared by two entries gets one target, owned by the first entry.
                known = known || target.glove == glove->GetInfo().GetDeviceID();
            }
            if (!known)
            {
                // Uses the glove's own side. A left glove listed only in a right slot gets a left
                // target, which the first pass of the next tick looks for in the left slots, does
                // not find and drops; this pass then adds it again. Such a target therefore starts
                // over in each tick with 0 frames for as long as the glove has not timed out.
                targets.push_back(
                    ModelTarget{glove->GetInfo().GetDeviceID(), userOf(*data), glove->GetInfo().GetSide(), 0, now});
            }
        }
    }
}

// Random users, gloves and assignments over many ticks (shared gloves, a
// glove in the slot of the other hand, users listed twice, entries without
// user, null entries, gloves silent past the timeout): every tick the system
// holds exactly the model's targets, and each target has taken exactly the
// frames of the ticks its glove sent in.
TEST(EstimationSystem, RandomTicksFollowThePlainRulesOfKeepingUpdatingAndAddingTargets)
{
    // The fixed seed repeats the same sequence in each run, so a failure at a given tick, named by
    // the trace, can be reproduced. Adding or moving a random draw changes everything that follows
    // it.
    std::mt19937 random(2024);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100u) < percent; };
    // The user entries take addresses of elements of this vector and of the gloves, so both are
    // filled completely before the first tick and must not grow afterwards.
    std::vector<User> users;
    for (uint32_t id = 1; id <= 6; ++id)
    {
        users.push_back(MakeUser(id));
    }
    std::vector<Glove> gloves;
    // A silent glove sends nothing until it speaks again; across the long
    // steps between ticks it times out.
    std::vector<bool> silent;
    for (uint32_t i = 0; i < 10; ++i)
    {
        // A frame from 10 s before the start is already past the timeout, so a glove gets no
        // target until it has sent for the first time.
        gloves.push_back(MakeGlove(0x900 + i, chance(50) ? Side::Left : Side::Right, DeviceFamilyType::Tarvi1,
                                   s_Start - 10s));
        silent.push_back(false);
    }

    TestEstimationSystem system;
    std::vector<ModelTarget> model;
    TimePoint now = s_Start;
    std::vector<UserDeviceData> data;
    for (int tick = 0; tick < 3000; ++tick)
    {
        SCOPED_TRACE(tick);
        // A single step of 3 s stays within the limit of 5 s; two of them without a frame make 6 s
        // and pass it. With 1 ms steps alone, the 3000 ticks would cover 3 s and nothing could
        // time out.
        now += chance(5) ? 3s : 1ms;
        for (size_t i = 0; i < gloves.size(); ++i)
        {
            if (chance(2))
            {
                silent[i] = !silent[i];
            }
            // Even a glove that is not silent sends in only some of the ticks, so targets are
            // often kept without taking a frame.
            if (!silent[i] && chance(40))
            {
                gloves[i].SetFrameTime(now);
            }
        }
        // The assignments change now and then, as users come and go.
        if (tick == 0 || chance(10))
        {
            data.clear();
            // Zero to eight entries for six users: zero gives the empty list that drops
            // everything, and more entries than users force repetitions.
            const size_t entries = random() % 9u;
            for (size_t i = 0; i < entries; ++i)
            {
                UserDeviceData entry(chance(10) ? nullptr : &users[random() % users.size()]);
                if (!chance(30))
                {
                    // The glove is picked without regard to its side or to whether another entry
                    // already has it, which produces the shared and misplaced gloves.
                    entry.SetLeftGloveDataPtr(&gloves[random() % gloves.size()]);
                }
                if (!chance(30))
                {
                    entry.SetRightGloveDataPtr(&gloves[random() % gloves.size()]);
                }
                data.push_back(entry);
            }
        }
        // Built anew in each tick, because refilling the entries may have moved them in memory. It
        // also removes the null entry of the tick before.
        std::vector<UserDeviceData*> list = List(data);
        // The check for an empty list must come first, since the position is taken modulo the
        // size. The null lands in front of an existing entry, so there is always a real entry
        // behind it that must still be handled.
        if (!list.empty() && chance(5))
        {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(random() % list.size()), nullptr);
        }

        system.Update(now, list);
        ModelTick(model, now, list);

        // The model holds at most one target per glove, so equal counts together with finding each
        // model target in the system mean that both hold the same set.
        ASSERT_EQ(system.GetHandTargetCount(), model.size());
        for (const ModelTarget& expected : model)
        {
            const CountingTarget* target = system.Target(expected.glove);
            ASSERT_NE(target, nullptr) << std::hex << expected.glove;
            EXPECT_EQ(target->GetUserID(), expected.user) << std::hex << expected.glove;
            EXPECT_EQ(target->GetSide(), expected.side) << std::hex << expected.glove;
            EXPECT_EQ(target->frames, expected.frames) << std::hex << expected.glove;
        }
        // Counts the targets that took a frame in this tick as well as those created in it, as
        // both carry the tick's time.
        EXPECT_EQ(system.GenerateErgonomics(now, true).size(),
                  static_cast<size_t>(std::count_if(model.begin(), model.end(),
                                                    [&](const ModelTarget& target) { return target.last == now; })));
    }
}

TEST(EstimationSystem, ProxyDataOfAnUnknownGloveIsNull)
{
    TestEstimationSystem system;
    // Starts as a non-null value so that the test can tell a pointer set to null from one left
    // untouched. It is compared and never dereferenced.
    SkeletonProxyData* out = reinterpret_cast<SkeletonProxyData*>(0x1);
    EXPECT_FALSE(system.GetHandProxyData(42, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(system.GetRawSkeletonInfo(42), nullptr);
}
} // namespace


namespace
{
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::NodeType;
using HubraLite::Definitions::TarviGloveRaw;

// The real estimation of a family-1 glove, from a flat hand sample.
class FlexGloveEstimation : public ::testing::Test
{
protected:
    FlexGloveEstimation()
        : m_System(&m_Settings)
        , m_User(MakeUser(3))
        , m_Glove(GloveInfo(0x800, Side::Left, DeviceFamilyType::Tarvi1), new TarviGloveRaw())
    {
        // The entry is given the addresses of the fixture's own user and glove, so changing the
        // glove's frame time or raw sample later needs no new entry.
        m_Data.emplace_back(&m_User);
        m_Data[0].SetLeftGloveDataPtr(&m_Glove);
    }

    // Stamps the glove with the very time of the tick, since a frame with another time would not
    // be processed.
    void Tick(TimePoint now)
    {
        m_Glove.SetFrameTime(now);
        m_System.Update(now, List(m_Data));
    }

    // The glove's proxy after two ticks, with a sensor node below its raw
    // skeleton's wrist and a child below the sensor node; the proxy's
    // skeleton and wrist are set. False when any of it is missing.
    bool AddSensorBelowTheWrist(Node* sensor, Node* child)
    {
        // The first tick creates the target and the second estimates the hand from the sample.
        // Both are needed before the proxy is read.
        Tick(s_Start);
        Tick(s_Start + 1ms);
        if (!m_System.GetHandProxyData(0x800, &m_Proxy) || m_Proxy == nullptr)
        {
            return false;
        }
        m_Skeleton = dynamic_cast<HubraLite::Definitions::Skeleton*>(m_Proxy->GetSkeleton());
        m_Wrist = m_Proxy->GetRawSkeletonRootNodePtr();
        if (m_Skeleton == nullptr || m_Wrist == nullptr)
        {
            return false;
        }
        // Both nodes join the skeleton before they are linked. The child is linked only if the
        // sensor node could be attached to the wrist.
        m_Skeleton->AddNode(sensor);
        m_Skeleton->AddNode(child);
        return sensor->SetParent(m_Wrist) && child->SetParent(sensor);
    }

    // This pointer and the two below are null until AddSensorBelowTheWrist has succeeded. They are
    // borrowed from the system; the fixture does not delete them.
    SkeletonProxyData* m_Proxy = nullptr;
    HubraLite::Definitions::Skeleton* m_Skeleton = nullptr;
    Node* m_Wrist = nullptr;
    // Declared before the system because members are built in order of declaration: the system
    // receives the address of the settings when it is built, and they are destroyed after it.
    HubraLite::Settings::EstimationSystemSettings m_Settings;
    EstimationSystem m_System;
    User m_User;
    Glove m_Glove;
    std::vector<UserDeviceData> m_Data;
};

TEST_F(FlexGloveEstimation, RawSkeletonDescribesTheHandWithoutSensorNodesAndLeavesTheProxyAsItWas)
{
    // A sensor node under the wrist, with a child of its own.
    ASSERT_TRUE(AddSensorBelowTheWrist(new Node(900, "index_sensor_l", NodeType::Joint, {}),
                                       new Node(901, "beyond", NodeType::Joint, {})));
    Node* wrist = m_Wrist;
    // Counted after the two nodes were added, so it includes both. The outputs below hold one
    // less, because the sensor node is left out while its child stays.
    const size_t nodeCount = m_Skeleton->GetNodes().size();
    const glm::vec3 wristPosition = wrist->GetLocalPosition();
    const glm::quat wristRotation = wrist->GetLocalRotation();

    const auto outputs = m_System.GenerateRawSkeleton(s_Start + 1ms, HandMotion::IMU, true);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0]->GetSkeletonID(), 0x800u);
    EXPECT_EQ(outputs[0]->GetNumberOfNodes(), nodeCount - 1);
    EXPECT_EQ(outputs[0]->GetNode(0)->GetNodeID(), wrist->GetID()) << "the wrist comes first";
    for (uint32_t i = 0; i < outputs[0]->GetNumberOfNodes(); ++i)
    {
        EXPECT_NE(outputs[0]->GetNode(i)->GetNodeID(), 900u);
    }
    // Generating the skeleton uses a placed wrist, so these comparisons would catch a wrist that
    // was moved and not put back.
    EXPECT_EQ(wrist->GetLocalPosition(), wristPosition);
    EXPECT_EQ(wrist->GetLocalRotation(), wristRotation);
    EXPECT_TRUE(m_System.GenerateRawSkeleton(s_Start + 2ms, HandMotion::IMU, true).empty());

    const auto info = m_System.GetRawSkeletonInfo(0x800);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetGloveID(), 0x800u);
    const auto nodes = info->GetNodeInfo();
    ASSERT_EQ(nodes.size(), nodeCount - 1);
    // The root has no parent to name and gives its own ID instead, so code that climbs the parents
    // must stop when the two are equal.
    EXPECT_EQ(nodes.front()->GetParentID(), nodes.front()->GetNodeID());
    // The sensor node has no entry, but the node below it names it.
    const auto described = [&nodes](uint32_t id) {
        return std::find_if(nodes.begin(), nodes.end(), [id](const auto* node) { return node->GetNodeID() == id; });
    };
    EXPECT_EQ(described(900), nodes.end());
    ASSERT_NE(described(901), nodes.end());
    EXPECT_EQ((*described(901))->GetParentID(), 900u);
}

// Outputs kept by the caller are refilled in place, node for node what a
// fresh list holds; a tick without a new frame fills none and leaves the spare
// outputs alone, and a refill after a larger one holds no stale nodes.
TEST_F(FlexGloveEstimation, RawSkeletonRefillsTheCallersOutputsLikeAFreshList)
{
    Tick(s_Start);
    Tick(s_Start + 1ms);
    std::vector<std::unique_ptr<HubraLite::Definitions::SkeletonOutput>> kept;
    // A spare output left over from a tick with a longer skeleton of another glove.
    kept.push_back(std::make_unique<HubraLite::Definitions::SkeletonOutput>(0x999, 7));
    for (uint32_t node = 0; node < 40; ++node)
    {
        // These nodes must be gone after the refill: the output has to be cut to the size of the
        // new skeleton and not merely overwritten from the front.
        kept[0]->EmplaceNode(5000 + node, HubraLite::Definitions::Transform::Default(),
                             HubraLite::Definitions::Transform::Default());
    }
    kept.push_back(std::make_unique<HubraLite::Definitions::SkeletonOutput>(0x998, 0));
    // Watches the second output by address, to show that it is neither replaced nor moved to
    // another place in the list.
    const HubraLite::Definitions::SkeletonOutput* const spare = kept[1].get();

    // The first round refills the long leftover, the second refills the result of the first with
    // another motion, so values kept from the earlier motion would show as differences from the
    // fresh list.
    for (const HandMotion motion : {HandMotion::IMU, HandMotion::None})
    {
        // The return value is the number of outputs filled from the front, here 1 while the list
        // holds 2. The size of the list does not tell how many entries are current.
        ASSERT_EQ(m_System.GenerateRawSkeleton(s_Start + 1ms, motion, true, kept), 1u);
        const auto fresh = m_System.GenerateRawSkeleton(s_Start + 1ms, motion, true);
        ASSERT_EQ(fresh.size(), 1u);
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[1].get(), spare);
        const auto& refilled = *kept[0];
        EXPECT_EQ(refilled.GetSkeletonID(), 0x800u);
        // The leftover was made with session 7, so a refill has to reset the IDs along with the
        // nodes.
        EXPECT_EQ(refilled.GetSessionID(), 0u);
        ASSERT_EQ(refilled.GetNumberOfNodes(), fresh[0]->GetNumberOfNodes());
        for (uint32_t i = 0; i < refilled.GetNumberOfNodes(); ++i)
        {
            const auto* a = refilled.GetNode(i);
            const auto* b = fresh[0]->GetNode(i);
            EXPECT_EQ(a->GetNodeID(), b->GetNodeID()) << i;
            EXPECT_EQ(a->GetWorldTransform().GetPosition(), b->GetWorldTransform().GetPosition()) << i;
            EXPECT_EQ(a->GetWorldTransform().GetRotation(), b->GetWorldTransform().GetRotation()) << i;
            EXPECT_EQ(a->GetLocalTransform().GetPosition(), b->GetLocalTransform().GetPosition()) << i;
            EXPECT_EQ(a->GetLocalTransform().GetRotation(), b->GetLocalTransform().GetRotation()) << i;
        }
        // An index one past the end gives null, which shows that none of the 40 old nodes can
        // still be reached.
        EXPECT_EQ(refilled.GetNode(refilled.GetNumberOfNodes()), nullptr);
    }
    // No frame belongs to this time, so nothing is filled and the list keeps its size. A caller
    // has to go by the returned 0.
    EXPECT_EQ(m_System.GenerateRawSkeleton(s_Start + 2ms, HandMotion::IMU, true, kept), 0u);
    EXPECT_EQ(kept.size(), 2u);

    // An empty list grows by as many outputs as there are skeletons.
    std::vector<std::unique_ptr<HubraLite::Definitions::SkeletonOutput>> grown;
    ASSERT_EQ(m_System.GenerateRawSkeleton(s_Start + 1ms, HandMotion::IMU, true, grown), 1u);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0]->GetSkeletonID(), 0x800u);
}

// The plain way to a raw skeleton: place the wrist on the proxy skeleton,
// read every node but the sensor nodes depth first, put the wrist back.
std::vector<HubraLite::Definitions::OutputNode> RawSkeletonByPlacingTheWrist(SkeletonProxyData& proxy,
                                                                              HandMotion motion)
{
    auto* hand = dynamic_cast<HubraLite::Definitions::HandProxyData*>(
        proxy.GetProxyData(HubraLite::Definitions::ChainType::Hand)->front());
    Node* wrist = hand->GetNodePtrAt(0);
    HubraLite::Definitions::Transform placement = HubraLite::Definitions::Transform::Default();
    hand->CalculateWristTransform(motion, placement);
    // The local pose is saved because setting the world pose changes it. Scale is not set here and
    // so needs no saving.
    const glm::vec3 position = wrist->GetLocalPosition();
    const glm::quat rotation = wrist->GetLocalRotation();
    wrist->SetWorldPosition(placement.GetPosition());
    wrist->SetWorldRotation(placement.GetRotation());
    std::vector<HubraLite::Definitions::OutputNode> nodes;
    // An explicit stack gives the depth-first order, parents before children. The result is
    // compared index by index, so this order has to be the system's own.
    std::vector<const Node*> pending{proxy.GetRawSkeletonRootNodePtr()};
    while (!pending.empty())
    {
        const Node* node = pending.back();
        pending.pop_back();
        // A match on the name leaves out this node alone; its children are pushed below whether or
        // not it was read.
        if (node->GetName().find("_sensor") == std::string::npos)
        {
            nodes.emplace_back(node->GetID(), node->GetWorldTransform(), node->GetLocalTransform());
        }
        // Children are pushed last to first because the stack returns the latest first: of A, B
        // and C, C goes in first and A comes out first. The index runs from the count down to 1,
        // so the unsigned value never goes below zero.
        for (size_t child = node->GetChildCount(); child > 0; --child)
        {
            pending.push_back(node->GetChildAt(child - 1));
        }
    }
    // Puts back the saved local values themselves and does not compute them from the world pose,
    // which would add rounding. The next motion then starts from the same wrist.
    wrist->SetLocalPosition(position);
    wrist->SetLocalRotation(rotation);
    return nodes;
}

// The raw skeleton reads the hand as it would be with the wrist placed,
// without placing it: the same nodes to the bit as placing the wrist and
// reading them, for a bent and turned hand, every hand motion, and a wrist
// at the top of the proxy skeleton or below a turned, scaled parent.
TEST_F(FlexGloveEstimation, RawSkeletonIsTheHandWithTheWristPlacedToTheBit)
{
    auto* sample = new TarviGloveRaw();
    // Each channel gets its own value, for example 0.15 + 0.07 * 3 = 0.36 for channel 3, so that
    // mixed-up channels would give a different hand.
    for (uint64_t channel = 0; channel < 2 * TarviGloveRaw::s_DefaultFingerCount; ++channel)
    {
        sample->SetFlexData(channel, 0.15f + 0.07f * static_cast<float>(channel));
    }
    for (uint64_t imu = 0; imu < TarviGloveRaw::s_DefaultIMUCount; ++imu)
    {
        // The axis is normalized because angleAxis expects a unit vector. The angle grows by 0.1
        // rad with each sensor, from 0.3, so no two have the same rotation.
        sample->SetIMUData(imu, glm::angleAxis(0.3f + 0.1f * static_cast<float>(imu),
                                               glm::normalize(glm::vec3(1.0f, 0.5f, -0.25f))));
    }
    // Has to come before AddSensorBelowTheWrist, whose ticks estimate the hand from whatever
    // sample the glove holds at that time.
    m_Glove.SetRaw(sample);
    // A sensor node under the wrist with a child of its own, which is read.
    auto* below = new Node(911, "below_sensor_child", NodeType::Joint, {});
    ASSERT_TRUE(AddSensorBelowTheWrist(new Node(910, "thumb_sensor_l", NodeType::Joint, {}), below));
    below->SetLocalPosition(glm::vec3(0.01f, 0.02f, -0.03f));
    SkeletonProxyData* proxy = m_Proxy;
    auto* skeleton = m_Skeleton;
    Node* wrist = m_Wrist;

    // The order matters: the second round puts a parent above the wrist and never removes it, so
    // the case of the wrist at the top has to run first.
    for (const bool mounted : {false, true})
    {
        SCOPED_TRACE(mounted ? "wrist below a parent" : "wrist at the top");
        if (mounted)
        {
            auto* mount = new Node(920, "mount", NodeType::Joint, {});
            skeleton->AddNode(mount);
            mount->SetLocalPosition(glm::vec3(0.3f, -0.2f, 0.1f));
            mount->SetLocalRotation(glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.4f))));
            // The three factors differ, so the parent stretches the hand unevenly. A shortcut that
            // ignores the parent's scale, or treats it as uniform, would not match the reference.
            mount->SetLocalScale(glm::vec3(1.5f, 0.8f, 1.2f));
            ASSERT_TRUE(wrist->SetParent(mount));
        }
        for (const HandMotion motion : {HandMotion::IMU, HandMotion::None})
        {
            // Taken before the reference is computed, which moves the wrist for a while. The time
            // is that of the second tick, the last frame the target took.
            const auto outputs = m_System.GenerateRawSkeleton(s_Start + 1ms, motion, true);
            ASSERT_EQ(outputs.size(), 1u);
            const std::vector<HubraLite::Definitions::OutputNode> expected =
                RawSkeletonByPlacingTheWrist(*proxy, motion);
            ASSERT_EQ(outputs[0]->GetNumberOfNodes(), expected.size());
            for (uint32_t i = 0; i < outputs[0]->GetNumberOfNodes(); ++i)
            {
                const auto* node = outputs[0]->GetNode(i);
                EXPECT_EQ(node->GetNodeID(), expected[i].GetNodeID()) << i;
                EXPECT_EQ(node->GetWorldTransform().GetPosition(), expected[i].GetWorldTransform().GetPosition()) << i;
                EXPECT_EQ(node->GetWorldTransform().GetRotation(), expected[i].GetWorldTransform().GetRotation()) << i;
                EXPECT_EQ(node->GetWorldTransform().GetScale(), expected[i].GetWorldTransform().GetScale()) << i;
                EXPECT_EQ(node->GetLocalTransform().GetPosition(), expected[i].GetLocalTransform().GetPosition()) << i;
                EXPECT_EQ(node->GetLocalTransform().GetRotation(), expected[i].GetLocalTransform().GetRotation()) << i;
            }
        }
    }
}

TEST_F(FlexGloveEstimation, FlatHandGivesTwentyFiniteAnglesOfTheLeftHand)
{
    Tick(s_Start);
    Tick(s_Start + 1ms);
    const auto records = m_System.GenerateErgonomics(s_Start + 1ms, true);
    ASSERT_EQ(records.size(), 1u);
    // The record carries the ID of the glove, and the flag on the next line says that it is not a
    // user's ID.
    EXPECT_EQ(records[0]->GetID(), 0x800u);
    EXPECT_FALSE(records[0]->IsUserID());
    const auto& values = records[0]->GetData();
    ASSERT_EQ(values.Size(), 20u);
    for (const auto& value : values)
    {
        // The left hand's angles use the keys 1 to 20, so a key outside this range would belong to
        // something else. The finite check catches a NaN or an infinity coming from a hand without
        // any bend.
        EXPECT_GE(static_cast<int>(value.first), 1);
        EXPECT_LE(static_cast<int>(value.first), 20);
        EXPECT_TRUE(std::isfinite(value.second));
    }
}
} // namespace
