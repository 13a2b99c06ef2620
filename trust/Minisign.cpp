// SPDX-License-Identifier: GPL-3.0-or-later
#include "trust/Minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace minisign
{
namespace
{
// Turns the text of minisign's key and signature files into fixed-size structs, and key ids back
// into text. Both parsers split the text with linesOf, check the comment prefixes and pass the
// base64 lines to decode, which insists on an exact byte count. The bytes are then cut into a
// two-letter tag, an eight-byte key id and the key or signature. Input that does not fit gives
// nullopt, not a partly filled struct; no signature is verified here.
constexpr char untrustedPrefix[] = "untrusted comment: ";
constexpr char trustedPrefix[] = "trusted comment: ";

// A final newline adds no empty line: "a\n" gives one line, "a\n\n" gives two. A trailing carriage
// return is dropped, so CRLF files parse alike.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type from = 0;

    while (from < text.size())
    {
        auto end = text.find ('\n', from);

        if (end == std::string::npos)
            end = text.size();

        auto line = text.substr (from, end - from);

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        lines.push_back (std::move (line));
        from = end + 1;
    }

    return lines;
}

bool startsWith (const std::string& text, const char* prefix)
{
    return text.rfind (prefix, 0) == 0;
}

/** Exactly `size` bytes of standard base64, or nothing. */
template <std::size_t size>
std::optional<std::array<std::uint8_t, size>> decode (const std::string& text)
{
    std::array<std::uint8_t, size + 3> bytes {}; // room to see that there is too much
    std::size_t length = 0;
    const char* end = nullptr;

    // Given an end pointer, sodium_base642bin stops at the first character it cannot use and still
    // succeeds; comparing end with the end of the text is what refuses trailing characters.
    // sodium_init may be called repeatedly, and only a negative result is a failure.
    if (sodium_init() < 0
        || sodium_base642bin (bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                              sodium_base64_VARIANT_ORIGINAL) != 0
        || end != text.data() + text.size() || length != size)
        return std::nullopt;

    std::array<std::uint8_t, size> exact {};
    std::copy (bytes.begin(), bytes.begin() + size, exact.begin());
    return exact;
}
} // namespace

std::optional<PublicKey> parsePublicKey (const std::string& text)
{
    const auto lines = linesOf (text);
    std::string line;

    // A lone line is taken as the bare key, without a comment. Empty text has no lines and is
    // refused below.
    if (lines.size() == 1 || (lines.size() == 2 && lines[1].empty()))
        line = lines[0];
    else if (lines.size() >= 2 && startsWith (lines[0], untrustedPrefix))
        line = lines[1];
    else
        return std::nullopt;

    // 42 bytes: tag 2, key id 8, Ed25519 public key 32.
    const auto bytes = decode<42> (line);

    if (! bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::nullopt;

    PublicKey key;
    std::copy (bytes->begin() + 2, bytes->begin() + 10, key.keyId.begin());
    std::copy (bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

std::optional<Signature> parseSignature (const std::string& text)
{
    const auto lines = linesOf (text);

    if (lines.size() < 4 || ! startsWith (lines[0], untrustedPrefix) || ! startsWith (lines[2], trustedPrefix))
        return std::nullopt;

    for (std::size_t i = 4; i < lines.size(); ++i)
        if (! lines[i].empty())
            return std::nullopt; // more than a signature

    // 74 bytes: tag 2, key id 8, signature 64. The global signature on the fourth line has neither
    // tag nor id.
    const auto bytes = decode<74> (lines[1]);
    const auto global = decode<64> (lines[3]);

    if (! bytes || ! global || (*bytes)[0] != 'E' || ((*bytes)[1] != 'D' && (*bytes)[1] != 'd'))
        return std::nullopt;

    Signature s;
    s.prehashed = (*bytes)[1] == 'D';
    std::copy (bytes->begin() + 2, bytes->begin() + 10, s.keyId.begin());
    std::copy (bytes->begin() + 10, bytes->end(), s.signature.begin());
    // sizeof counts the terminating null, hence the minus 1.
    s.trustedComment = lines[2].substr (sizeof (trustedPrefix) - 1);
    s.globalSignature = *global;
    return s;
}

std::string keyIdText (const KeyId& id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;

    // minisign prints the id as a little-endian number, its last byte first, without
    // leading zeros: as the comment of its public-key file shows it.
    for (auto i = id.size(); i-- > 0;)
    {
        text += digits[id[i] >> 4];
        text += digits[id[i] & 15];
    }

    // An id of bytes 01 02 and six zeros becomes "0000000000000201" and then "201"; an id of zeros
    // alone still prints one digit.
    const auto first = text.find_first_not_of ('0');
    return first == std::string::npos ? "0" : text.substr (first);
}
} // namespace minisign
