#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Definitions/Landscape/Landscape.h"
#include "HubraLite/Definitions/User.h"

namespace KalvoTest
{
// One glove of a test landscape.
struct GloveRow
{
    uint32_t id;
    uint32_t dongleID;
    HubraLite::Definitions::Side side;
};

inline HubraLite::Definitions::GloveLandscapeData* MakeGloveEntry(const GloveRow& row)
{
    using namespace HubraLite::Definitions;
    return new GloveLandscapeData(row.id, DeviceClassType::Glove, DeviceFamilyType::Unknown, row.side, false,
                                  PairedState::Paired, row.dongleID, Version(), Version(), Timestamp(),
                                  DeviceUpdateStatus::None, 0, 0, {}, Timestamp(), false);
}

// A landscape whose device piece lists the gloves.
inline std::shared_ptr<HubraLite::Definitions::Landscape> MakeLandscape(const std::vector<GloveRow>& gloves)
{
    using namespace HubraLite::Definitions;
    auto* devices = new DeviceLandscape("Devices");
    for (const GloveRow& row : gloves)
    {
        devices->AddGlove(MakeGloveEntry(row));
    }
    return std::make_shared<Landscape>(devices, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A landscape without a device piece.
inline std::shared_ptr<HubraLite::Definitions::Landscape> MakeLandscapeWithoutDevices()
{
    return std::make_shared<HubraLite::Definitions::Landscape>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                               nullptr);
}

inline HubraLite::Users::User* MakeUser(uint32_t id, const std::string& name, uint32_t dongle = 0,
                                        uint32_t left = 0, uint32_t right = 0)
{
    auto* user = new HubraLite::Users::User();
    user->SetUserID(id);
    user->SetUserName(name);
    user->SetDongleID(dongle);
    user->SetLeftGloveID(left);
    user->SetRightGloveID(right);
    return user;
}

// The users' ids, in order.
template <typename UserPtrs>
std::vector<uint32_t> IdsOf(const UserPtrs& users)
{
    std::vector<uint32_t> ids;
    for (const auto* user : users)
    {
        ids.push_back(user->GetUserID());
    }
    return ids;
}

// Whether the text is "0x" and eight upper-case hexadecimal digits, none 0:
// the text of a freshly drawn user id.
inline bool IsRandomIDText(const std::string& text)
{
    if (text.size() != 10 || text.compare(0, 2, "0x") != 0)
    {
        return false;
    }
    for (size_t index = 2; index < text.size(); ++index)
    {
        const char digit = text[index];
        const bool valid = (digit >= '1' && digit <= '9') || (digit >= 'A' && digit <= 'F');
        if (!valid)
        {
            return false;
        }
    }
    return true;
}
} // namespace KalvoTest
