/*
 * Compares computed poses with a text file of expected ones, or rewrites that file when the
 * environment asks for it. Writing and reading share one row format, so a key split into a case
 * row and a node row is joined again with a bar on reading. The comparison then looks up each
 * expected key among the computed poses and reports what differs.
 */
#include "tests/support/GoldenPoses.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace KalvoTest
{
namespace
{
bool Regenerating()
{
    const char* value = std::getenv("KALVO_REGENERATE_GOLDEN");
    return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

// One block per case: "case <name>", then a row per node: its name and values.
void WriteGolden(const std::string& path, const GoldenFileFormat& format, const GoldenPoses& poses)
{
    std::ofstream file(path, std::ios::trunc);
    file << format.header;
    std::string block;
    for (const auto& [key, values] : poses)
    {
        // The map is sorted, so the keys of one case are adjacent and a case row is needed only
        // where the part before the bar changes: "walk|hip" then "walk|knee" share one.
        const size_t bar = key.find('|');
        if (key.compare(0, bar, block) != 0 || block.size() != bar)
        {
            block = key.substr(0, bar);
            file << "case " << block << '\n';
        }
        file << key.substr(bar + 1);
        for (const float value : values)
        {
            char text[32];
            std::snprintf(text, sizeof(text), " %.*f", format.decimals, static_cast<double>(value));
            file << text;
        }
        file << '\n';
    }
    ASSERT_TRUE(file.good()) << "cannot write " << path;
}

GoldenPoses ReadGolden(const std::string& path)
{
    GoldenPoses poses;
    std::istringstream text(ReadFile(path));
    std::string row;
    std::string block;
    while (std::getline(text, row))
    {
        if (row.empty() || row[0] == '#')
        {
            continue;
        }
        std::istringstream fields(row);
        std::string name;
        // Names are read as single words, so a name containing a space would not come back as it
        // was written.
        fields >> name;
        if (name == "case")
        {
            fields >> block;
            continue;
        }
        std::vector<float> values;
        float value = 0.0f;
        while (fields >> value)
        {
            values.push_back(value);
        }
        poses[block + "|" + name] = values;
    }
    return poses;
}

bool Near(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance)
{
    // Only a position (3 values) or a position with a rotation (7) can match.
    if (actual.size() != expected.size() || (actual.size() != 3 && actual.size() != 7))
    {
        return false;
    }
    float sign = 1.0f;
    if (actual.size() == 7)
    {
        // A negative dot product means opposite signs for the quaternions: actual w -1 against
        // expected 1 gives -1, so the rotation is flipped before comparing.
        const float dot = actual[3] * expected[3] + actual[4] * expected[4] + actual[5] * expected[5] +
                          actual[6] * expected[6];
        sign = dot < 0.0f ? -1.0f : 1.0f;
    }
    for (size_t i = 0; i < actual.size(); ++i)
    {
        const float value = i >= 3 ? actual[i] * sign : actual[i];
        // Written as a negated <= so that a NaN, for which the comparison is false, counts as a
        // difference.
        if (!(std::fabs(value - expected[i]) <= tolerance))
        {
            return false;
        }
    }
    return true;
}

std::string Text(const std::vector<float>& values)
{
    std::ostringstream text;
    for (const float value : values)
    {
        text << ' ' << value;
    }
    return text.str();
}
} // namespace

void ExpectGoldenPoses(const std::string& path, const GoldenFileFormat& format, const GoldenPoses& poses,
                       float tolerance)
{
    // Checked before regenerating too, so an empty set cannot overwrite the golden file.
    ASSERT_FALSE(poses.empty());
    if (Regenerating())
    {
        WriteGolden(path, format, poses);
        std::printf("Wrote %zu poses to %s\n", poses.size(), path.c_str());
        return;
    }
    const GoldenPoses golden = ReadGolden(path);
    ASSERT_FALSE(golden.empty()) << "no golden poses in " << path;
    // The loop below walks the golden keys only; a newly added pose shows up through this size
    // check.
    EXPECT_EQ(poses.size(), golden.size());
    size_t differing = 0;
    for (const auto& [name, expected] : golden)
    {
        const auto found = poses.find(name);
        if (found == poses.end())
        {
            ADD_FAILURE() << name << " is no longer posed";
            ++differing;
        }
        else if (!Near(found->second, expected, tolerance) && ++differing <= 10)
        {
            ADD_FAILURE() << name << ":\n  now   " << Text(found->second) << "\n  golden" << Text(expected);
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << golden.size() << " poses differ from " << path;
}
} // namespace KalvoTest
