// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

/** minisign's public-key and signature files, read as the `minisign` tool writes them.
    Only the parsing is ours; the cryptography is libsodium's (trust/Signature.h). */
namespace minisign
{
using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey
{
    KeyId keyId {};
    std::array<std::uint8_t, 32> key {};
};

struct Signature
{
    bool prehashed = true; // "ED": the signature covers the file's BLAKE2b-512; "Ed": the file itself
    KeyId keyId {};
    std::array<std::uint8_t, 64> signature {};
    std::string trustedComment;                  // what follows "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature {}; // over `signature` and the trusted comment
};

/** A public key from a .pub file's text, or from its base64 line alone. */
std::optional<PublicKey> parsePublicKey (const std::string& text);

/** A signature from a .minisig file's text: nothing when any of its four lines is missing,
    too long or not what minisign writes. */
std::optional<Signature> parseSignature (const std::string& text);

/** The key id as minisign prints it: upper-case hex digits, without leading zeros. */
std::string keyIdText (const KeyId& id);
} // namespace minisign
