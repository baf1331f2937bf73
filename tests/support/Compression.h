#pragma once

#include <string>

namespace KalvoTest
{
// Deflated text, independent of the code under test; window bits 31 give a
// gzip wrapper, 15 a zlib wrapper.
std::string Deflate(const std::string& text, int windowBits);
} // namespace KalvoTest
