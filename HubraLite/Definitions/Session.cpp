/*
 * Builds a pair of coordinate converters, one for each direction, from one optional settings
 * pointer, with an empty system standing in for a null one.
 */
#include "HubraLite/Definitions/Session.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
const ::Math::CoordinateSystem::Settings& SettingsOrEmpty(const ::Math::CoordinateSystem::Settings* settings)
{
    // Static because the function returns a reference to it, which has to stay valid after the
    // call; sessions built without settings all share this one object.
    static const ::Math::CoordinateSystem::Settings s_Empty;
    return settings != nullptr ? *settings : s_Empty;
}
} // namespace

Session::Session(const ::Math::CoordinateSystem::Settings* settings, bool usesWorldCoordinates)
    : m_Settings(settings),
      m_ConverterToHubra(std::make_unique<::Math::CoordinateSystem::Converter>(SettingsOrEmpty(settings),
                                                                              ::Math::CoordinateSystem::s_Hubra)),
      m_ConverterToSession(std::make_unique<::Math::CoordinateSystem::Converter>(::Math::CoordinateSystem::s_Hubra,
                                                                                SettingsOrEmpty(settings))),
      m_UsesWorldCoordinates(usesWorldCoordinates)
{
}

Session::~Session() = default;
} // namespace Definitions
} // namespace HubraLite
