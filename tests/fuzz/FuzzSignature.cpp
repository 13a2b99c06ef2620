// SPDX-License-Identifier: GPL-3.0-or-later
// The signature check on arbitrary signature files and images, against a key whose id is
// that of the seed signature: nothing crashes or reads out of bounds, and nothing but a
// signature that verifies is ever called good.
//
// Input layout: two bytes, little-endian, the signature file's length (at most what
// follows); then the signature file's text; then the image.
#include "trust/Signature.h"

#include <algorithm>
#include <string>

namespace
{
// The example key (examples/example-key.pub), so that the seed corpus reaches the checks.
const char* const exampleKey = "RWQtoMV3Tu9xuRgLl6jr1ihBgoycFAa3IMv2cJ8y/JSZhQBUvH9DkJ4s";
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;

    static const auto keys = []
    {
        trust::TrustedKeys k;
        k.keys.push_back (*minisign::parsePublicKey (exampleKey));
        return k;
    }();

    const auto signatureSize = std::min<std::size_t> (size - 2, (std::size_t) (data[0] | data[1] << 8));
    const trust::SignatureFile file { trust::SignatureFile::State::read,
                                      std::string (reinterpret_cast<const char*> (data + 2), signatureSize) };
    const auto* image = data + 2 + signatureSize;
    const auto imageSize = size - 2 - signatureSize;
    const auto result = trust::checkSignature (keys, file, image, imageSize);

    if (result.verdict == trust::SignatureVerdict::good)
    {
        // Only a signature made with the example key's secret, which no longer exists,
        // verifies: the fuzzer can reach good only with the example image itself.
        if (imageSize != 6048)
            __builtin_trap();
    }

    return 0;
}
