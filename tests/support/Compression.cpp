/*
 * Compresses a whole string into finished deflate data with a single zlib call, using an output
 * buffer sized beforehand.
 */
#include "tests/support/Compression.h"

#include <zlib.h>

#include <gtest/gtest.h>

namespace KalvoTest
{
std::string Deflate(const std::string& text, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream; with that much room one Z_FINISH call can reach
    // Z_STREAM_END, and total_out then trims the unused tail.
    std::string output(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}
} // namespace KalvoTest
