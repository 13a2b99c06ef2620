// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "trust/Minisign.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** Whether an image's signature (IMAGE.minisig beside it) lets it be sent: the decision
    every front end shares, over libsodium's hashes and Ed25519. */
namespace trust
{
enum class SignatureVerdict
{
    none,              // no signature beside the image, and none is required
    good,              // signed with a trusted key; keyId and trustedComment say by whom
    missing,           // no signature, and this program or this run requires one
    unreadable,        // the signature file is there but cannot be read
    malformed,         // not a minisign signature: damaged or cut short
    unknownKey,        // signed with a key that is not trusted
    badSignature,      // the image or its signature changed after signing
    badTrustedComment, // the trusted comment changed after signing
    legacyTooLarge,    // minisign's legacy form over an image too large to hold whole
    changedSinceChosen // there when the image was chosen, and gone, changed or unreadable since
};

struct SignatureCheck
{
    SignatureVerdict verdict = SignatureVerdict::none;
    std::string keyId;          // of the signature, once it could be read
    std::string trustedComment; // only for a good signature

    /** The image may be sent as far as its signature goes. */
    bool allows() const noexcept { return verdict == SignatureVerdict::none || verdict == SignatureVerdict::good; }
};

/** One plain English sentence for a verdict that refuses an image; empty for none and good. */
std::string refusalText (SignatureVerdict verdict);

/** The sentence that names an untrusted signature's key id, which a user compares with the
    maker's key files; keyIdPlaceholder stands where the id goes, so that a translation
    keeps it. */
constexpr const char* keyIdSentence = "Its key id is KEYID.";
constexpr const char* keyIdPlaceholder = "KEYID";

/** The verdict's name for scripts, e.g. "signature-bad"; "unsigned" for none. */
const char* verdictName (SignatureVerdict verdict) noexcept;

/** Who signed, as the front ends show it beside the image's description: signedByWords,
    the key id and the trusted comment. */
std::string signerText (const SignatureCheck& check);
constexpr const char* signedByWords = "signed by";

/** The keys whose signatures are trusted, and whether an image must be signed. */
struct TrustedKeys
{
    std::vector<minisign::PublicKey> keys;
    bool requireSignature = false;

    /** The keys and the requirement this program was built with. */
    static TrustedKeys builtIn();
};

/** What lies beside the image: no signature file, one that cannot be read, or its text. */
struct SignatureFile
{
    enum class State { absent, unreadable, read } state = State::absent;
    std::string text;

    static constexpr std::size_t maxSize = 1 << 16; // minisign's own files are under 1 KiB
};

/** The verdict at Update of a signature that was there when its image was chosen:
    changedSinceChosen unless the file beside the image is still the same, else none. */
SignatureVerdict compareWithChosen (const SignatureFile& chosen, const SignatureFile& now);

/** One pass over an image's bytes: its SHA-256, and whatever its signature needs (the
    BLAKE2b-512 of minisign's default form, or the bytes themselves for its legacy form). */
class ImagePass
{
public:
    /** With `callerHoldsImage`, the caller holds the whole image in memory and hands it to
        signature(): a legacy-form signature is checked over those bytes, never a copy. */
    ImagePass (const TrustedKeys& keys, const SignatureFile& signature, bool callerHoldsImage = false);
    ~ImagePass();

    void add (const std::uint8_t* bytes, std::size_t size);

    /** After the last add: the SHA-256 as 64 lower-case hex digits. */
    std::string sha256Hex();
    /** After the last add: the signature's verdict; `image` is the caller's whole image when
        it holds it (every byte added, in order). */
    SignatureCheck signature (const std::uint8_t* image = nullptr, std::size_t imageSize = 0);

    /** Images larger than this are not held whole for a legacy-form signature. */
    static constexpr std::uint64_t maxLegacySize = (std::uint64_t) 256 * 1024 * 1024 + 4096;

private:
    struct State;
    std::unique_ptr<State> state;
};

/** The signature's verdict for an image held whole in memory (the page's). */
SignatureCheck checkSignature (const TrustedKeys& keys, const SignatureFile& signature,
                               const std::uint8_t* image, std::size_t size);
} // namespace trust
