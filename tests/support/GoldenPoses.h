#pragma once

#include <map>
#include <string>
#include <vector>

namespace KalvoTest
{
// Poses pinned by a golden file beside the tests: per key ("<case>|<node>")
// a position x y z, and for most nodes a rotation w x y z after it.
using GoldenPoses = std::map<std::string, std::vector<float>>;

// How a golden file is written when KALVO_REGENERATE_GOLDEN is set: its
// comment lines (each starting with "# ") and the decimals of each value.
struct GoldenFileFormat
{
    std::string header;
    int decimals = 6;
};

// Compares `poses` with the golden file at `path` (positions to `tolerance`;
// rotations to `tolerance` per component, q and -q being one rotation), with a
// failure per differing pose (the first ten) and one for the count; with
// KALVO_REGENERATE_GOLDEN set to anything but empty or 0, writes the file
// from `poses` instead.
void ExpectGoldenPoses(const std::string& path, const GoldenFileFormat& format, const GoldenPoses& poses,
                       float tolerance);
} // namespace KalvoTest
