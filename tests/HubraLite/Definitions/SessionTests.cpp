/*
 * Checks the pair of coordinate converters a session offers, one towards the engine and one back
 * towards the application, for the engine's own preset, for Unreal's settings and for no settings
 * at all. Both converters exist in all three cases; what differs is whether they report the
 * conversion as valid and whether they change the values.
 */
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Session.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Session;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;
namespace CoordinateSystem = ::Math::CoordinateSystem;

TEST(Session, EnginePresetConvertsUnchangedBothWays)
{
    const CoordinateSystem::Settings settings = CoordinateSystem::s_Hubra;
    const Session session(&settings, true);
    // The session hands back the very address it was given, so the settings are declared before it
    // and outlive it.
    EXPECT_EQ(session.GetCoordinateSystemSettings(), &settings);
    EXPECT_TRUE(session.GetUsesWorldCoordinates());

    const CoordinateSystem::Converter* const converters[] = {session.GetCoordinateConverterToHubra(),
                                                             session.GetCoordinateConverterToSession()};
    const glm::vec3 position(0.5f, -1.25f, 3.0f);
    const glm::quat rotation = glm::UnityEuler(15.0f, 100.0f, -40.0f);
    for (const CoordinateSystem::Converter* converter : converters)
    {
        ASSERT_NE(converter, nullptr);
        EXPECT_FALSE(converter->GetConversionRequired());
        EXPECT_TRUE(converter->GetConversionValid());
        // Positions must match exactly, as no arithmetic is expected on them; rotations get a
        // small tolerance.
        EXPECT_EQ(converter->ConvertPosition(position), position);
        EXPECT_TRUE(SameRotation(converter->ConvertRotation(rotation), rotation, 1e-6f));
    }
}

TEST(Session, ConvertersGoBetweenTheApplicationAndTheEngine)
{
    const CoordinateSystem::Settings settings = CoordinateSystem::s_Unreal;
    const Session session(&settings, false);
    EXPECT_FALSE(session.GetUsesWorldCoordinates());
    const CoordinateSystem::Converter* toHubra = session.GetCoordinateConverterToHubra();
    const CoordinateSystem::Converter* toSession = session.GetCoordinateConverterToSession();
    ASSERT_NE(toHubra, nullptr);
    ASSERT_NE(toSession, nullptr);
    EXPECT_NE(toHubra, toSession);

    // Unreal forward +X, right +Y, up +Z in centimetres; the engine right +X,
    // up +Y, forward +Z in metres.
    const glm::vec3 engine = toHubra->ConvertPosition(glm::vec3(100.0f, 200.0f, 300.0f));
    // Right 200 cm becomes x = 2 m, up 300 cm becomes y = 3 m and forward 100 cm becomes z = 1 m.
    // Three different inputs make a swapped axis show.
    EXPECT_TRUE(VecNear(engine, glm::vec3(2.0f, 3.0f, 1.0f)));
    // The tolerance is in centimetres here; floats near 300 lie about 0.00003 apart, so a round
    // trip need not be exact.
    EXPECT_TRUE(VecNear(toSession->ConvertPosition(engine), glm::vec3(100.0f, 200.0f, 300.0f), 1e-3f));
    const glm::quat rotation = glm::UnityEuler(15.0f, 100.0f, -40.0f);
    // Shows that the two converters undo each other, not what the rotation is in between.
    EXPECT_TRUE(SameRotation(toSession->ConvertRotation(toHubra->ConvertRotation(rotation)), rotation, 1e-6f));
}

TEST(Session, MissingSettingsGiveConvertersThatPassValuesThrough)
{
    const Session session(nullptr, false);
    EXPECT_EQ(session.GetCoordinateSystemSettings(), nullptr);
    const glm::vec3 position(1.0f, 2.0f, 3.0f);
    for (const CoordinateSystem::Converter* converter :
         {session.GetCoordinateConverterToHubra(), session.GetCoordinateConverterToSession()})
    {
        ASSERT_NE(converter, nullptr);
        // Values pass through as with the engine preset, so only this flag and the reason tell
        // missing settings from matching ones.
        EXPECT_FALSE(converter->GetConversionValid());
        EXPECT_EQ(converter->GetConversionInvalidityReason(), "One or more settings is Invalid");
        EXPECT_EQ(converter->ConvertPosition(position), position);
    }
}
} // namespace
