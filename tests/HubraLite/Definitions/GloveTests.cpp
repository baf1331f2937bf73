/*
 * Checks the glove value types: the raw samples of three glove kinds, the Glove that owns one
 * sample next to its info and times, and the sensor data classes. The sample tests fix the
 * defaults, the index limits of the setters and the independence of clones. The Glove tests build
 * on that and follow ownership through construction, copy, assignment, move and SetRaw. They do so
 * by comparing sample addresses and by counting live instances of a local GloveRaw subclass, whose
 * counter has to outlive the gloves holding it.
 */
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/GloveSensorData.h"

namespace GloveTests
{
namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveRaw;
using HubraLite::Definitions::GloveRawType;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::RawFinger;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::Definitions::TarviGloveRaw;
using HubraLite::Definitions::TarviGloveSensorData;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::VeldraGloveSensorData;

// The glm constructor takes w first, so this is w = 1 with no rotation, and s_Turned below, with y
// = 1, is a half turn about the Y axis. The two differ in every rotation check.
const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);
const glm::quat s_Turned(0.0f, 0.0f, 1.0f, 0.0f);

// Counts live instances so that tests can see a glove free its sample.
class CountingRaw final : public GloveRaw
{
public:
    // Each constructor adds one and the destructor takes one away, so the counter equals the
    // number of instances alive. A negative count would mean a double delete.
    explicit CountingRaw(int& live) : m_Live(live) { ++m_Live; }
    // The copy shares the counter of its source, which is how clones made inside Glove are counted
    // too.
    CountingRaw(const CountingRaw& other) : GloveRaw(other), m_Live(other.m_Live) { ++m_Live; }
    ~CountingRaw() override { --m_Live; }
    // 7 lies outside the named enumerators 0 to 2, so code that switches on the type treats this
    // class as an unknown kind.
    GloveRawType GetType() const noexcept override { return static_cast<GloveRawType>(7); }
    CountingRaw* Clone() const override { return new CountingRaw(*this); }

private:
    // A reference to a test's local variable, which must be declared before any glove or sample
    // that uses it.
    int& m_Live;
};

TEST(GloveInfo, DefaultAndValues)
{
    const GloveInfo none;
    EXPECT_EQ(none.GetDeviceID(), 0u);
    EXPECT_EQ(none.GetSide(), Side::Invalid);
    EXPECT_EQ(none.GetFamilyType(), DeviceFamilyType::Unknown);

    const GloveInfo info(0xABCD1234u, Side::Right, DeviceFamilyType::VeldraProHaptics);
    const GloveInfo copy(info);
    EXPECT_EQ(copy.GetDeviceID(), 0xABCD1234u);
    EXPECT_EQ(copy.GetSide(), Side::Right);
    EXPECT_EQ(copy.GetFamilyType(), DeviceFamilyType::VeldraProHaptics);
}

TEST(GloveRawType, TypesAndTexts)
{
    EXPECT_EQ(TarviGloveRaw().GetType(), GloveRawType::TarviGloveRaw);
    EXPECT_EQ(Tarvi3GloveRaw().GetType(), GloveRawType::Tarvi3GloveRaw);
    EXPECT_EQ(LumarGloveRaw().GetType(), GloveRawType::LumarGloveRaw);
    // Pins the numeric values, so that inserting or reordering enumerators fails here.
    EXPECT_EQ(static_cast<int>(GloveRawType::TarviGloveRaw), 0);
    EXPECT_EQ(static_cast<int>(GloveRawType::Tarvi3GloveRaw), 1);
    EXPECT_EQ(static_cast<int>(GloveRawType::LumarGloveRaw), 2);

    struct Case
    {
        GloveRawType type;
        // The format is part of the case because width and alignment have to work for the enum as
        // they do for plain text.
        const char* format;
        const char* text;
    };
    // Named types print a text, and for LumarGloveRaw that text is "Veldra", not the enumerator's
    // name. Other values print as an unsigned 32-bit number, so -1 becomes 4294967295. Padding
    // applies to the finished text: the six letters of "Veldra" in a width of 8 get two leading
    // spaces.
    const Case cases[] = {
        {GloveRawType::TarviGloveRaw, "{}", "Tarvi"},
        {GloveRawType::Tarvi3GloveRaw, "{}", "Tarvi3"},
        {GloveRawType::LumarGloveRaw, "{}", "Veldra"},
        {static_cast<GloveRawType>(7), "{}", "7"},
        {static_cast<GloveRawType>(-1), "{}", "4294967295"},
        {GloveRawType::LumarGloveRaw, "[{:>8}]", "[  Veldra]"},
        {static_cast<GloveRawType>(7), "[{:<3}]", "[7  ]"},
    };
    for (const Case& c : cases)
    {
        // fmt::runtime is needed because the format string comes from the table and cannot be
        // checked at compile time.
        EXPECT_EQ(fmt::format(fmt::runtime(c.format), c.type), c.text) << c.text;
    }
}

TEST(RawFinger, Values)
{
    RawFinger finger;
    EXPECT_EQ(finger.GetMCPFlex(), 0.0f);
    EXPECT_EQ(finger.GetPIPFlex(), 0.0f);
    finger.SetMCPFlex(0.25f);
    // A negative flex comes back unchanged: the setters do not limit the value to a range.
    finger.SetPIPFlex(-0.5f);
    EXPECT_EQ(finger.GetMCPFlex(), 0.25f);
    EXPECT_EQ(finger.GetPIPFlex(), -0.5f);
    // The constructor takes MCP first, then PIP; two different numbers make a swap visible.
    const RawFinger other(1.0f, 2.0f);
    EXPECT_EQ(other.GetMCPFlex(), 1.0f);
    EXPECT_EQ(other.GetPIPFlex(), 2.0f);
}

TEST(TarviGloveRaw, DefaultHasFiveFingersAndSixIdentityIMUs)
{
    const TarviGloveRaw raw;
    // The size is asserted before the loop, since a loop over an empty container would pass
    // without checking anything.
    ASSERT_EQ(raw.GetFlex().size(), 5u);
    for (const RawFinger& finger : raw.GetFlex())
    {
        EXPECT_EQ(finger.GetMCPFlex(), 0.0f);
        EXPECT_EQ(finger.GetPIPFlex(), 0.0f);
    }
    ASSERT_EQ(raw.GetIMUs().size(), 6u);
    for (const glm::quat& imu : raw.GetIMUs())
    {
        EXPECT_EQ(imu, s_Identity);
    }
}

TEST(TarviGloveRaw, SetFlexDataReadsTheFingersAsMcpPipPairs)
{
    struct Case
    {
        uint64_t index;
        // 5 is one past the last finger, so it never equals the loop variable below and every flex
        // is expected to stay 0.
        size_t finger; // 5: nothing changes
        bool pip;
    };
    // The finger is index / 2 and an odd index means PIP: 3 gives finger 1 PIP, 4 gives finger 2
    // MCP and 9 gives finger 4 PIP. Index 10 would be finger 5, which does not exist. UINT64_MAX
    // covers a limit check that adds to the index and wraps round to 0.
    const Case cases[] = {
        {0, 0, false}, {1, 0, true}, {3, 1, true}, {4, 2, false}, {9, 4, true},
        {10, 5, false}, {11, 5, false}, {UINT64_MAX, 5, false},
    };
    for (const Case& c : cases)
    {
        // A fresh sample for each case, so that a value left by an earlier index cannot hide a
        // wrong write.
        TarviGloveRaw raw;
        raw.SetFlexData(c.index, 0.75f);
        for (size_t finger = 0; finger < raw.GetFlex().size(); ++finger)
        {
            // Every finger is checked, not just the one hit, which also catches a write that lands
            // on a neighbour.
            const bool hit = finger == c.finger;
            EXPECT_EQ(raw.GetFlex()[finger].GetMCPFlex(), hit && !c.pip ? 0.75f : 0.0f) << c.index;
            EXPECT_EQ(raw.GetFlex()[finger].GetPIPFlex(), hit && c.pip ? 0.75f : 0.0f) << c.index;
        }
        EXPECT_EQ(raw.GetFlex().size(), 5u);
    }
}

TEST(TarviGloveRaw, SetIMUDataIgnoresIndicesPastTheEnd)
{
    TarviGloveRaw raw;
    // 5 is the last of the six slots. The calls after it must neither grow the container nor fall
    // back to another slot.
    raw.SetIMUData(5, s_Turned);
    raw.SetIMUData(6, s_Turned);
    raw.SetIMUData(UINT64_MAX, s_Turned);
    ASSERT_EQ(raw.GetIMUs().size(), 6u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(raw.GetIMUs()[i], s_Identity);
    }
    EXPECT_EQ(raw.GetIMUs()[5], s_Turned);
}

TEST(Tarvi3GloveRaw, DefaultAndConstructorFromArrays)
{
    const Tarvi3GloveRaw empty;
    for (float flex : empty.GetFlex())
    {
        EXPECT_EQ(flex, 0.0f);
    }
    for (const glm::quat& imu : empty.GetIMUs())
    {
        EXPECT_EQ(imu, s_Identity);
    }
    for (uint32_t count : empty.GetSameIMUData())
    {
        EXPECT_EQ(count, 0u);
    }

    // The braces zero the arrays, and the loops then give each slot its own value, so that a
    // shifted or swapped slot fails the comparison.
    Tarvi3GloveRaw::FlexArray flex{};
    Tarvi3GloveRaw::IMUArray imus{};
    Tarvi3GloveRaw::SameIMUArray same{};
    for (size_t i = 0; i < flex.size(); ++i)
    {
        flex[i] = static_cast<float>(i) * 0.1f;
    }
    for (size_t i = 0; i < imus.size(); ++i)
    {
        // These quaternions are not of unit length, and they are compared exactly below, so the
        // constructor has to store them without normalizing.
        imus[i] = glm::quat(1.0f, static_cast<float>(i), 0.0f, 0.0f);
        // One index fills both arrays, as there is one counter for each IMU.
        same[i] = static_cast<uint32_t>(i) + 100u;
    }
    const Tarvi3GloveRaw raw(flex, imus, same);
    EXPECT_EQ(raw.GetFlex(), flex);
    EXPECT_EQ(raw.GetIMUs(), imus);
    EXPECT_EQ(raw.GetSameIMUData(), same);
}

TEST(Tarvi3GloveRaw, SettersClampToTheFixedArrays)
{
    // Last valid index, then the first invalid ones: nothing is written past an array.
    Tarvi3GloveRaw raw;
    // Writes past the end are dropped, not redirected to the last slot: flex 9 must still be 1
    // after the calls with 2 and 3, and IMU 5 must still be s_Turned.
    raw.SetFlexData(9, 1.0f);
    raw.SetFlexData(10, 2.0f);
    raw.SetFlexData(UINT64_MAX, 3.0f);
    raw.SetIMUData(5, s_Turned);
    raw.SetIMUData(6, glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    raw.SetSameIMUData(5, 0x7FFFFFF5u);
    raw.SetSameIMUData(6, 42u);
    raw.SetSameIMUData(UINT64_MAX, 43u);

    // The expected arrays start from a default sample and change just the three valid slots, so
    // comparing whole arrays also proves that the other slots were left alone.
    Tarvi3GloveRaw expected;
    Tarvi3GloveRaw::FlexArray flex = expected.GetFlex();
    Tarvi3GloveRaw::IMUArray imus = expected.GetIMUs();
    Tarvi3GloveRaw::SameIMUArray same = expected.GetSameIMUData();
    flex[9] = 1.0f;
    imus[5] = s_Turned;
    same[5] = 0x7FFFFFF5u;
    EXPECT_EQ(raw.GetFlex(), flex);
    EXPECT_EQ(raw.GetIMUs(), imus);
    EXPECT_EQ(raw.GetSameIMUData(), same);
}

TEST(LumarGloveRaw, DefaultAndConstructor)
{
    const LumarGloveRaw empty;
    ASSERT_EQ(empty.GetSensorData().size(), 5u);
    for (const Transform& sensor : empty.GetSensorData())
    {
        EXPECT_EQ(sensor.GetPosition(), glm::vec3(0.0f));
        EXPECT_EQ(sensor.GetRotation(), s_Identity);
        EXPECT_EQ(sensor.GetScale(), glm::vec3(1.0f));
    }
    EXPECT_EQ(empty.GetImu(), s_Identity);

    // Positions with x from 1 to 5 tell the sensors apart, so the loop below confirms that their
    // order is kept.
    std::array<Transform, 5> sensors{
        Transform(glm::vec3(1, 0, 0), s_Identity, glm::vec3(1.0f)),
        Transform(glm::vec3(2, 0, 0), s_Identity, glm::vec3(1.0f)),
        Transform(glm::vec3(3, 0, 0), s_Identity, glm::vec3(1.0f)),
        Transform(glm::vec3(4, 0, 0), s_Identity, glm::vec3(1.0f)),
        Transform(glm::vec3(5, 0, 0), s_Turned, glm::vec3(2.0f)),
    };
    LumarGloveRaw raw(sensors, s_Turned);
    ASSERT_EQ(raw.GetSensorData().size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(raw.GetSensorData()[i].GetPosition(), sensors[i].GetPosition());
    }
    EXPECT_EQ(raw.GetImu(), s_Turned);
    raw.SetImu(s_Identity);
    EXPECT_EQ(raw.GetImu(), s_Identity);
}

TEST(LumarGloveRaw, UpdateSensorDataKeepsTheScaleAndIgnoresIndicesPastTheEnd)
{
    // A scale of 3 differs from the default of 1, so an update that rebuilt the transform with a
    // default scale would be noticed.
    const Transform scaled(glm::vec3(0.0f), s_Identity, glm::vec3(3.0f));
    const std::array<Transform, 5> sensors{scaled, scaled, scaled, scaled, scaled};
    LumarGloveRaw raw(sensors, s_Identity);
    // An update carries only position and rotation; slot 4, the last one, takes both and keeps its
    // scale of 3.
    raw.UpdateSensorData(4, glm::vec3(1, 2, 3), s_Turned);
    raw.UpdateSensorData(5, glm::vec3(9.0f), s_Turned);
    raw.UpdateSensorData(UINT32_MAX, glm::vec3(9.0f), s_Turned);
    ASSERT_EQ(raw.GetSensorData().size(), 5u);
    const Transform& last = raw.GetSensorData()[4];
    EXPECT_EQ(last.GetPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(last.GetRotation(), s_Turned);
    EXPECT_EQ(last.GetScale(), glm::vec3(3.0f));
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(raw.GetSensorData()[i].GetPosition(), glm::vec3(0.0f));
        EXPECT_EQ(raw.GetSensorData()[i].GetRotation(), s_Identity);
    }
}

TEST(GloveRaw, ClonesAreDeepCopiesOfTheirOwnClass)
{
    TarviGloveRaw tarvi;
    // Index 3 is the PIP flex of finger 1, which is where the clone is read back below.
    tarvi.SetFlexData(3, 0.5f);
    // Clone returns a new object that the caller owns, hence the unique_ptr around it.
    std::unique_ptr<GloveRaw> tarviClone(tarvi.Clone());
    // The source is changed after cloning, so a clone that shared its storage would now read 0
    // instead of 0.5. The other two classes are checked in the same way.
    tarvi.SetFlexData(3, 0.0f);
    // An ASSERT and not an EXPECT: the static_cast below is valid only for this class, so the test
    // has to stop if the type is wrong.
    ASSERT_EQ(tarviClone->GetType(), GloveRawType::TarviGloveRaw);
    EXPECT_EQ(static_cast<TarviGloveRaw&>(*tarviClone).GetFlex()[1].GetPIPFlex(), 0.5f);

    Tarvi3GloveRaw tarvi3;
    tarvi3.SetSameIMUData(2, 9u);
    std::unique_ptr<GloveRaw> tarvi3Clone(tarvi3.Clone());
    tarvi3.SetSameIMUData(2, 0u);
    ASSERT_EQ(tarvi3Clone->GetType(), GloveRawType::Tarvi3GloveRaw);
    EXPECT_EQ(static_cast<Tarvi3GloveRaw&>(*tarvi3Clone).GetSameIMUData()[2], 9u);

    LumarGloveRaw lumar;
    lumar.UpdateSensorData(0, glm::vec3(1.0f), s_Turned);
    std::unique_ptr<GloveRaw> lumarClone(lumar.Clone());
    lumar.UpdateSensorData(0, glm::vec3(0.0f), s_Identity);
    ASSERT_EQ(lumarClone->GetType(), GloveRawType::LumarGloveRaw);
    EXPECT_EQ(static_cast<LumarGloveRaw&>(*lumarClone).GetSensorData()[0].GetPosition(), glm::vec3(1.0f));
}

TEST(Glove, ConstructionTakesTheSampleAndStampsTheTime)
{
    // Five seconds of slack keep the strict "later than" checks valid when the clock is coarse or
    // is set back slightly during the test.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    // The glove takes ownership of this pointer, so the test never deletes it; it keeps the
    // address only to show that the sample was adopted and not copied.
    auto* raw = new LumarGloveRaw();
    Glove glove(GloveInfo(17u, Side::Left, DeviceFamilyType::Veldra), raw);
    EXPECT_EQ(glove.GetRaw(), raw);
    EXPECT_EQ(glove.GetInfo().GetDeviceID(), 17u);
    EXPECT_EQ(glove.GetInfo().GetSide(), Side::Left);
    EXPECT_EQ(glove.GetInfo().GetFamilyType(), DeviceFamilyType::Veldra);
    EXPECT_GT(glove.GetGeneratedTime(), before);
    // Construction stamps the generated time but not the frame time, which stays at the default
    // time_point until SetFrameTime is called.
    EXPECT_EQ(glove.GetLastFrameTime(), std::chrono::steady_clock::time_point{});

    const Glove empty = Glove::CreateEmpty();
    EXPECT_EQ(empty.GetRaw(), nullptr);
    EXPECT_EQ(empty.GetInfo().GetDeviceID(), 0u);
    EXPECT_EQ(empty.GetInfo().GetSide(), Side::Invalid);
    EXPECT_EQ(empty.GetInfo().GetFamilyType(), DeviceFamilyType::Unknown);
    EXPECT_GT(empty.GetGeneratedTime(), before);
    EXPECT_EQ(empty.GetLastFrameTime(), std::chrono::steady_clock::time_point{});
}

TEST(Glove, SettersAndGetters)
{
    Glove glove = Glove::CreateEmpty();
    glove.SetInfo(GloveInfo(5u, Side::Right, DeviceFamilyType::Tarvi3));
    EXPECT_EQ(glove.GetInfo().GetDeviceID(), 5u);
    const std::chrono::system_clock::time_point generated(std::chrono::seconds(1000));
    const std::chrono::steady_clock::time_point frame(std::chrono::seconds(2000));
    glove.SetGeneratedTime(generated);
    glove.SetFrameTime(frame);
    EXPECT_EQ(glove.GetGeneratedTime(), generated);
    EXPECT_EQ(glove.GetLastFrameTime(), frame);
}

TEST(Glove, CopiesOwnDistinctSamples)
{
    int live = 0;
    {
        // Declared in an inner block so that the gloves are destroyed before the final count is
        // read.
        Glove first(GloveInfo(3u, Side::Right, DeviceFamilyType::Tarvi3), new CountingRaw(live));
        first.SetFrameTime(std::chrono::steady_clock::time_point(std::chrono::seconds(7)));
        std::unique_ptr<Glove> clone(first.Clone());
        const Glove copy(first);
        Glove assigned = Glove::CreateEmpty();
        assigned = first;
        // One sample for each of first, clone, copy and assigned. A shared sample would give
        // fewer, and a leaked temporary would give more.
        EXPECT_EQ(live, 4);
        // The loop uses pointers so that it looks at the three gloves themselves; an array of
        // Glove values would make further copies.
        for (const Glove* other : std::array<const Glove*, 3>{clone.get(), &copy, &assigned})
        {
            ASSERT_NE(other->GetRaw(), nullptr);
            EXPECT_NE(other->GetRaw(), first.GetRaw());
            EXPECT_EQ(other->GetInfo().GetDeviceID(), 3u);
            EXPECT_EQ(other->GetInfo().GetFamilyType(), DeviceFamilyType::Tarvi3);
            EXPECT_EQ(other->GetGeneratedTime(), first.GetGeneratedTime());
            EXPECT_EQ(other->GetLastFrameTime(), first.GetLastFrameTime());
        }
        // Assigning through the alias is a self-assignment. A glove that freed its sample before
        // cloning the source would read a deleted object here; the count has to stay at 4.
        const Glove& alias = assigned;
        assigned = alias;
        EXPECT_EQ(live, 4);
    }
    EXPECT_EQ(live, 0);
}

TEST(Glove, ChangingACloneSampleLeavesTheOriginal)
{
    Glove first(GloveInfo(1u, Side::Left, DeviceFamilyType::Tarvi3), new Tarvi3GloveRaw());
    std::unique_ptr<Glove> clone(first.Clone());
    static_cast<Tarvi3GloveRaw*>(clone->GetRaw())->SetFlexData(0, 0.9f);
    clone->SetInfo(GloveInfo(2u, Side::Right, DeviceFamilyType::Tarvi3));
    EXPECT_EQ(static_cast<const Tarvi3GloveRaw*>(first.GetRaw())->GetFlex()[0], 0.0f);
    EXPECT_EQ(first.GetInfo().GetDeviceID(), 1u);
    // Destroying the clone must not take the original's sample with it, so the flex is read once
    // more afterwards.
    clone.reset();
    EXPECT_EQ(static_cast<const Tarvi3GloveRaw*>(first.GetRaw())->GetFlex()[0], 0.0f);
}

// Assigning a glove whose sample is of the class held copies the values into
// the sample held (no allocation, the same object); any other sample (another
// class, one that cannot copy in place, none) is replaced by a clone, and
// every field equals the source's, as a clone would have it.
TEST(Glove, AssignmentCopiesIntoASampleOfTheSameClass)
{
    Tarvi3GloveRaw::FlexArray flex{};
    Tarvi3GloveRaw::IMUArray imus{};
    Tarvi3GloveRaw::SameIMUArray same{};
    for (size_t i = 0; i < flex.size(); ++i)
    {
        flex[i] = static_cast<float>(i) * 0.1f;
    }
    for (size_t i = 0; i < imus.size(); ++i)
    {
        // The negative zero is deliberate input for the memcmp below: == treats -0 and 0 as equal,
        // so only a comparison of bytes shows that the sign was kept.
        imus[i] = glm::quat(static_cast<float>(i), 0.5f, -0.0f, 1.0f);
        same[i] = static_cast<uint32_t>(i * 3);
    }
    // These two samples are filled through their setters before they enter the table, where a
    // glove takes them over.
    auto* lumar = new LumarGloveRaw();
    lumar->UpdateSensorData(2, glm::vec3(4.0f, 5.0f, 6.0f), s_Turned);
    lumar->SetImu(glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    auto* tarvi = new TarviGloveRaw();
    tarvi->SetFlexData(7, 0.75f);
    tarvi->SetIMUData(4, s_Turned);

    // Declared before the table because the counting samples refer to it from the moment they are
    // created, when it already reaches 2.
    int live = 0;
    struct Case
    {
        const char* name;
        GloveRaw* sourceRaw;
        GloveRaw* heldRaw;
        // True when the held sample's address has to survive the assignment.
        bool inPlace;
    };
    // Each pointer appears once in the table, since the gloves built in the loop own and delete
    // the samples. Sharing one between two cases would delete it twice.
    const Case cases[] = {
        {"Tarvi3 over Tarvi3", new Tarvi3GloveRaw(flex, imus, same), new Tarvi3GloveRaw(), true},
        {"Lumar over Lumar", lumar, new LumarGloveRaw(), true},
        {"Tarvi over Tarvi", tarvi, new TarviGloveRaw(), true},
        {"Tarvi3 over Lumar", new Tarvi3GloveRaw(flex, imus, same), new LumarGloveRaw(), false},
        {"Lumar over Tarvi3", new LumarGloveRaw(), new Tarvi3GloveRaw(), false},
        {"counting over counting", new CountingRaw(live), new CountingRaw(live), false},
        {"Tarvi3 over none", new Tarvi3GloveRaw(flex, imus, same), nullptr, false},
        {"none over Tarvi3", nullptr, new Tarvi3GloveRaw(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Glove source(GloveInfo(9u, Side::Right, DeviceFamilyType::Tarvi3), c.sourceRaw);
        source.SetGeneratedTime(std::chrono::system_clock::time_point(std::chrono::seconds(11)));
        source.SetFrameTime(std::chrono::steady_clock::time_point(std::chrono::seconds(12)));
        // Starts with a different id, side and family than the source, so that each field has to
        // be overwritten to pass.
        Glove held(GloveInfo(1u, Side::Left, DeviceFamilyType::Veldra), c.heldRaw);
        // Taken before the assignment, the clone holds the values that the assigned glove is
        // compared with below.
        const std::unique_ptr<Glove> clone(source.Clone());

        held = source;
        EXPECT_EQ(held.GetInfo().GetDeviceID(), 9u);
        EXPECT_EQ(held.GetInfo().GetSide(), Side::Right);
        EXPECT_EQ(held.GetInfo().GetFamilyType(), DeviceFamilyType::Tarvi3);
        EXPECT_EQ(held.GetGeneratedTime(), source.GetGeneratedTime());
        EXPECT_EQ(held.GetLastFrameTime(), source.GetLastFrameTime());
        if (c.inPlace)
        {
            EXPECT_EQ(held.GetRaw(), c.heldRaw);
        }
        else
        {
            // Only the address is compared. The sample behind c.heldRaw has been replaced by now
            // and must not be dereferenced.
            EXPECT_NE(held.GetRaw(), c.heldRaw);
        }
        // Without a source sample there is nothing to compare, and the checks below would
        // dereference null.
        if (source.GetRaw() == nullptr)
        {
            EXPECT_EQ(held.GetRaw(), nullptr);
            continue;
        }
        ASSERT_NE(held.GetRaw(), nullptr);
        EXPECT_NE(held.GetRaw(), source.GetRaw());
        // typeid on the dereferenced pointers compares the dynamic classes, which also covers
        // CountingRaw, for which the switch below has no case of its own.
        EXPECT_EQ(typeid(*held.GetRaw()), typeid(*source.GetRaw()));
        switch (source.GetRaw()->GetType())
        {
        case GloveRawType::Tarvi3GloveRaw:
        {
            // The casts below depend on the real class, so it is tested in addition to the type
            // value.
            if (dynamic_cast<const Tarvi3GloveRaw*>(source.GetRaw()) == nullptr)
            {
                break;
            }
            const auto& got = static_cast<const Tarvi3GloveRaw&>(*held.GetRaw());
            const auto& want = static_cast<const Tarvi3GloveRaw&>(*clone->GetRaw());
            EXPECT_EQ(got.GetFlex(), want.GetFlex());
            EXPECT_EQ(0, std::memcmp(got.GetIMUs().data(), want.GetIMUs().data(), sizeof(want.GetIMUs())));
            EXPECT_EQ(got.GetSameIMUData(), want.GetSameIMUData());
            break;
        }
        case GloveRawType::LumarGloveRaw:
        {
            const auto& got = static_cast<const LumarGloveRaw&>(*held.GetRaw());
            const auto& want = static_cast<const LumarGloveRaw&>(*clone->GetRaw());
            ASSERT_EQ(got.GetSensorData().size(), want.GetSensorData().size());
            for (size_t i = 0; i < want.GetSensorData().size(); ++i)
            {
                EXPECT_EQ(got.GetSensorData()[i].GetPosition(), want.GetSensorData()[i].GetPosition());
                EXPECT_EQ(got.GetSensorData()[i].GetRotation(), want.GetSensorData()[i].GetRotation());
                EXPECT_EQ(got.GetSensorData()[i].GetScale(), want.GetSensorData()[i].GetScale());
            }
            EXPECT_EQ(got.GetImu(), want.GetImu());
            break;
        }
        case GloveRawType::TarviGloveRaw:
        {
            const auto& got = static_cast<const TarviGloveRaw&>(*held.GetRaw());
            const auto& want = static_cast<const TarviGloveRaw&>(*clone->GetRaw());
            ASSERT_EQ(got.GetFlex().size(), want.GetFlex().size());
            for (size_t i = 0; i < want.GetFlex().size(); ++i)
            {
                EXPECT_EQ(got.GetFlex()[i].GetMCPFlex(), want.GetFlex()[i].GetMCPFlex());
                EXPECT_EQ(got.GetFlex()[i].GetPIPFlex(), want.GetFlex()[i].GetPIPFlex());
            }
            EXPECT_EQ(got.GetIMUs(), want.GetIMUs());
            break;
        }
        // The counting samples report type 7 and end up here; they carry no values, so the
        // address, class and count checks are enough.
        default:
            break;
        }
    }
    // In the counting case the source, its clone, the held sample and its replacement must all be
    // gone.
    EXPECT_EQ(live, 0);
}

TEST(Glove, CopyOfAnEmptyGloveHasNoSample)
{
    const Glove empty = Glove::CreateEmpty();
    const Glove copy(empty);
    // Cloning has to accept a glove without a sample and pass the null on.
    std::unique_ptr<Glove> clone(empty.Clone());
    EXPECT_EQ(copy.GetRaw(), nullptr);
    EXPECT_EQ(clone->GetRaw(), nullptr);
}

TEST(Glove, SetRawTakesOwnershipAndFreesAReplacedSample)
{
    int live = 0;
    {
        Glove glove = Glove::CreateEmpty();
        auto* first = new CountingRaw(live);
        glove.SetRaw(first);
        EXPECT_EQ(glove.GetRaw(), first);
        // Setting the sample already held must not delete it, or the glove would be left with a
        // dangling pointer.
        glove.SetRaw(first);
        EXPECT_EQ(live, 1);
        // The new sample exists before SetRaw runs, so the count is 2 for a moment and returns to
        // 1 when the old one is freed. From here on first must not be used.
        glove.SetRaw(new CountingRaw(live));
        EXPECT_EQ(live, 1);
        glove.SetRaw(nullptr);
        EXPECT_EQ(live, 0);
        glove.SetRaw(new CountingRaw(live));
        // The move hands the sample over; a copy would bring the count to 2. Both gloves then go
        // out of scope, and the final 0 shows that the sample was deleted exactly once.
        Glove moved(std::move(glove));
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
}

TEST(GloveSensorData, VeldraDefaultAndSetters)
{
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    VeldraGloveSensorData data;
    EXPECT_EQ(data.GetType(), 0);
    EXPECT_GT(data.GetDataReceivedTime(), before);
    ASSERT_EQ(data.GetSensorMatrices().size(), 5u);
    for (const glm::mat3& matrix : data.GetSensorMatrices())
    {
        EXPECT_EQ(matrix, glm::mat3(1.0f));
    }
    EXPECT_EQ(data.GetImu(), s_Identity);

    // mat3(2.0f) puts 2 on the diagonal and 0 elsewhere, so it differs from the identity default.
    const glm::mat3 doubled(2.0f);
    // The invalid indices are tried before any valid write, so all five matrices must still be the
    // identity in the loop below.
    data.SetSensorMatrix(5, doubled);
    data.SetSensorMatrix(UINT32_MAX, doubled);
    for (const glm::mat3& matrix : data.GetSensorMatrices())
    {
        EXPECT_EQ(matrix, glm::mat3(1.0f));
    }
    data.SetSensorMatrix(4, doubled);
    EXPECT_EQ(data.GetSensorMatrices()[4], doubled);
    data.SetImu(s_Turned);
    EXPECT_EQ(data.GetImu(), s_Turned);

    const std::chrono::system_clock::time_point received(std::chrono::seconds(123));
    data.SetDataReceivedTime(received);
    std::unique_ptr<VeldraGloveSensorData> clone(data.Clone());
    // Changing the source after cloning shows that the clone has its own matrices.
    data.SetSensorMatrix(4, glm::mat3(1.0f));
    EXPECT_EQ(clone->GetSensorMatrices()[4], doubled);
    EXPECT_EQ(clone->GetImu(), s_Turned);
    EXPECT_EQ(clone->GetDataReceivedTime(), received);
}

TEST(GloveSensorData, TarviDefaultAndSetters)
{
    TarviGloveSensorData data;
    EXPECT_EQ(data.GetType(), 1);
    ASSERT_EQ(data.GetImuValues().size(), 6u);
    ASSERT_EQ(data.GetFlexValues().size(), 10u);
    for (const glm::quat& imu : data.GetImuValues())
    {
        EXPECT_EQ(imu, s_Identity);
    }
    for (float flex : data.GetFlexValues())
    {
        EXPECT_EQ(flex, 0.0f);
    }

    // Writes one past the end, at 6 and 10, must leave the sizes at 6 and 10; the valid writes
    // that follow go to the last slots, and the slots next to them keep their defaults.
    data.SetImu(6, s_Turned);
    data.SetFlexValue(10, 1.0f);
    data.SetImu(5, s_Turned);
    data.SetFlexValue(9, 1.0f);
    EXPECT_EQ(data.GetImuValues().size(), 6u);
    EXPECT_EQ(data.GetFlexValues().size(), 10u);
    EXPECT_EQ(data.GetImuValues()[5], s_Turned);
    EXPECT_EQ(data.GetImuValues()[4], s_Identity);
    EXPECT_EQ(data.GetFlexValues()[9], 1.0f);
    EXPECT_EQ(data.GetFlexValues()[8], 0.0f);

    const std::chrono::system_clock::time_point received(std::chrono::seconds(55));
    data.SetDataReceivedTime(received);
    const TarviGloveSensorData copy(data);
    // The copy was made first, so its flex 9 has to remain 1 when the source goes back to 0.
    data.SetFlexValue(9, 0.0f);
    EXPECT_EQ(copy.GetFlexValues()[9], 1.0f);
    EXPECT_EQ(copy.GetDataReceivedTime(), received);
}
} // namespace
} // namespace GloveTests
