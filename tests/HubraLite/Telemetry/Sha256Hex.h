#pragma once

#include <cstdio>
#include <string>

#include <openssl/evp.h>

namespace KalvoTest
{
// The lower-case hex SHA-256 digest of the text, worked out here rather than
// by the code under test; empty when libcrypto fails.
inline std::string Sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    {
        return std::string();
    }
    std::string hex;
    for (unsigned int index = 0; index < length; ++index)
    {
        char pair[3] = {};
        std::snprintf(pair, sizeof(pair), "%02x", digest[index]);
        hex += pair;
    }
    return hex;
}
} // namespace KalvoTest
