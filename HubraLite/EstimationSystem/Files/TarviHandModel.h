#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The two hand skeletons built into the library, posed by the flex-sensor and
// Veldra hand targets. Each is the JSON text of a skeleton file (layout
// 2.2.0): 25 joints (the wrist "hand_l" / "hand_r", then four thumb nodes and
// five nodes per finger from the metacarpal to the tip) and six chains (the
// hand, then thumb to pinky). Positions are in metres, local to the parent;
// each bone extends along -X of its parent.
//
// The texts are compact (sorted keys, no spaces, no trailing line feed), as
// the skeleton file writer produces them; a file read back and written again
// gives the same text followed by the writer's line feed.
//
// Constant after load: any thread may read them at any time.
namespace HubraLite
{
namespace EstimationSystem
{
namespace Files
{
class TarviHandModel
{
public:
    // The magic and version of current skeleton files.
    static constexpr std::string_view s_FileHeader = "~4B616C766F20536B656C65746F6E~";
    static constexpr uint8_t s_MajorVersion = 2;
    static constexpr uint8_t s_MinorVersion = 2;
    static constexpr uint8_t s_PatchVersion = 0;

    // The JSON texts of the left and right hand.
    static const std::string& s_LeftHandString;
    static const std::string& s_RightHandString;

    static std::string GetLeftHandFileString();
    static std::string GetRightHandFileString();

    // The bytes of a skeleton file: the magic, the bytes 2, 2, 0, then the
    // text (no terminating zero).
    static std::vector<unsigned char> ConvertToFileFormat(std::string json);

    // A new skeleton file of the left / right hand on each call.
    static std::vector<unsigned char> GetLeftHandFile();
    static std::vector<unsigned char> GetRightHandFile();
};
} // namespace Files
} // namespace EstimationSystem
} // namespace HubraLite
