#pragma once

#include <memory>

#include "Math/CoordinateSystem.h"

namespace HubraLite
{
namespace Definitions
{
// The application that drives the engine: its coordinate system, the two
// converters between that system and the engine's own (s_Hubra), and whether
// it wants skeleton data in world coordinates.
//
// Built by the connection when it sets up the session and read-only from then
// on, so any engine thread may read it and convert with its converters without
// a lock. The settings it was built from are not owned and must outlive it.
class Session
{
public:
    // A null settings pointer counts as the empty (invalid) system: both
    // converters are then not valid and pass values through unchanged.
    Session(const ::Math::CoordinateSystem::Settings* settings, bool usesWorldCoordinates);
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const ::Math::CoordinateSystem::Settings* GetCoordinateSystemSettings() const noexcept { return m_Settings; }
    // From the application's system to the engine's.
    const ::Math::CoordinateSystem::Converter* GetCoordinateConverterToHubra() const noexcept
    {
        return m_ConverterToHubra.get();
    }
    // From the engine's system to the application's.
    const ::Math::CoordinateSystem::Converter* GetCoordinateConverterToSession() const noexcept
    {
        return m_ConverterToSession.get();
    }
    bool GetUsesWorldCoordinates() const noexcept { return m_UsesWorldCoordinates; }

private:
    const ::Math::CoordinateSystem::Settings* m_Settings;
    std::unique_ptr<::Math::CoordinateSystem::Converter> m_ConverterToHubra;
    std::unique_ptr<::Math::CoordinateSystem::Converter> m_ConverterToSession;
    bool m_UsesWorldCoordinates;
};
} // namespace Definitions
} // namespace HubraLite
