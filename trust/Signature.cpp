// SPDX-License-Identifier: GPL-3.0-or-later
#include "trust/Signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace trust
{
namespace
{
// Decides whether an image's signature lets it be sent, hashing the image as its bytes arrive. The
// ImagePass constructor settles what the signature file and the key list decide alone, and sets
// good provisionally when the key id is known. add then feeds each chunk to SHA-256 and to
// whatever the signature form needs. The first call of sha256Hex or signature runs State::finish,
// which does the verification and can turn good into a refusal, so every add must come before
// either. checkSignature runs the same sequence over an image in memory.
constexpr std::size_t blake2bSize = crypto_generichash_BYTES_MAX; // 64: what minisign signs
static_assert (blake2bSize == 64);

// The closing nullptr ends the loop in builtIn and keeps the array valid even if the include
// supplies no lines.
const char* const builtInKeyLines[] = {
#include "TrustedKeyLines.inc"
    nullptr
};

constexpr bool signatureRequiredByBuild =
#ifdef PELLORAN_REQUIRE_SIGNATURE
    true;
#else
    false;
#endif
} // namespace

std::string refusalText (SignatureVerdict verdict)
{
    switch (verdict)
    {
        case SignatureVerdict::none:
        case SignatureVerdict::good:              return {};
        case SignatureVerdict::missing:           return "The image has no signature (IMAGE.minisig), and only signed images are accepted.";
        case SignatureVerdict::unreadable:        return "The image's signature file cannot be read.";
        case SignatureVerdict::malformed:         return "The signature file is damaged or cut short.";
        case SignatureVerdict::unknownKey:        return "The image is signed with a key that is not trusted.";
        case SignatureVerdict::badSignature:      return "The signature does not match: the image or its signature has changed.";
        case SignatureVerdict::badTrustedComment: return "The signature's trusted comment has been changed.";
        case SignatureVerdict::legacyTooLarge:    return "A legacy-form signature is checked only on images up to 256 MiB.";
        case SignatureVerdict::changedSinceChosen: return "The image's signature was removed, changed or made unreadable after the image was chosen.";
    }

    return "The image's signature cannot be checked.";
}

const char* verdictName (SignatureVerdict verdict) noexcept
{
    switch (verdict)
    {
        case SignatureVerdict::none:              return "unsigned";
        case SignatureVerdict::good:              return "signed";
        case SignatureVerdict::missing:           return "signature-missing";
        case SignatureVerdict::unreadable:        return "signature-unreadable";
        case SignatureVerdict::malformed:         return "signature-malformed";
        case SignatureVerdict::unknownKey:        return "signature-unknown-key";
        case SignatureVerdict::badSignature:      return "signature-bad";
        case SignatureVerdict::badTrustedComment: return "signature-bad-comment";
        case SignatureVerdict::legacyTooLarge:    return "signature-legacy-too-large";
        case SignatureVerdict::changedSinceChosen: return "signature-changed";
    }

    return "signature-bad";
}

std::string signerText (const SignatureCheck& check)
{
    if (check.verdict != SignatureVerdict::good)
        return {};

    return std::string (signedByWords) + " " + check.keyId + (check.trustedComment.empty() ? std::string() : ": " + check.trustedComment);
}

SignatureVerdict compareWithChosen (const SignatureFile& chosen, const SignatureFile& now)
{
    if (chosen.state == SignatureFile::State::absent)
        return SignatureVerdict::none; // a signature that came since is judged as any other

    const auto same = now.state == SignatureFile::State::read && chosen.state == SignatureFile::State::read
                   && now.text == chosen.text;
    return same ? SignatureVerdict::none : SignatureVerdict::changedSinceChosen;
}

TrustedKeys TrustedKeys::builtIn()
{
    TrustedKeys trusted;
    trusted.requireSignature = signatureRequiredByBuild;

    // A line that does not parse adds no key and does not stop the others. With no keys at all, a
    // well-formed signature ends as unknownKey.
    for (auto line = builtInKeyLines; *line != nullptr; ++line)
        if (auto key = minisign::parsePublicKey (*line))
            trusted.keys.push_back (*key);

    return trusted;
}

struct ImagePass::State
{
    crypto_hash_sha256_state sha256 {};
    crypto_generichash_state blake2b {};
    std::optional<minisign::Signature> parsed;
    std::vector<minisign::PublicKey> candidates; // every trusted key with the signature's id
    SignatureCheck verdict; // before the pass: what the file alone decides
    bool keepBytes = false;
    bool callerHolds = false;
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    bool hashed = false, verified = false;
    unsigned char sha256Digest[crypto_hash_sha256_BYTES] {};

    // True only while the verdict is the provisional good. The other verdicts are final before the
    // first byte, and the image is then hashed for its SHA-256 alone.
    bool needsPass() const { return parsed.has_value() && verdict.verdict == SignatureVerdict::good; }

    void finishHash()
    {
        if (! hashed)
            crypto_hash_sha256_final (&sha256, sha256Digest);

        hashed = true;
    }

    void verify (const std::uint8_t* image, std::size_t imageSize)
    {
        finishHash();

        if (verified)
            return;

        verified = true;

        if (! needsPass())
            return;

        auto& s = *parsed;
        unsigned char digest[blake2bSize];
        const std::uint8_t* signedBytes = bytes.data();
        auto signedSize = bytes.size();

        if (s.prehashed)
        {
            crypto_generichash_final (&blake2b, digest, sizeof digest);
            signedBytes = digest;
            signedSize = sizeof digest;
        }
        else if (size > maxLegacySize)
        {
            verdict.verdict = SignatureVerdict::legacyTooLarge;
            return;
        }
        else if (callerHolds)
        {
            // Bytes that are not the ones hashed cannot be the image signed.
            if (image == nullptr || imageSize != size)
            {
                verdict.verdict = SignatureVerdict::badSignature;
                return;
            }

            signedBytes = image;
            signedSize = imageSize;
        }

        // A key id is no proof of the key: every trusted key with it is tried, so that the
        // order of the keys never decides, and the one whose signature holds is the signer.
        const auto signer = std::find_if (candidates.begin(), candidates.end(), [&] (const minisign::PublicKey& key)
        {
            return crypto_sign_verify_detached (s.signature.data(), signedBytes, signedSize, key.key.data()) == 0;
        });

        if (signer == candidates.end())
        {
            verdict.verdict = SignatureVerdict::badSignature;
            return;
        }

        std::vector<std::uint8_t> global (s.signature.begin(), s.signature.end());
        global.insert (global.end(), s.trustedComment.begin(), s.trustedComment.end());

        if (crypto_sign_verify_detached (s.globalSignature.data(), global.data(), global.size(), signer->key.data()) != 0)
        {
            verdict.verdict = SignatureVerdict::badTrustedComment;
            return;
        }

        verdict.trustedComment = s.trustedComment;
    }
};

ImagePass::ImagePass (const TrustedKeys& keys, const SignatureFile& signature, bool callerHoldsImage)
    : state (std::make_unique<State>())
{
    if (sodium_init() < 0)
        std::abort(); // no randomness is needed to verify; this fails only on a broken system

    crypto_hash_sha256_init (&state->sha256);
    state->callerHolds = callerHoldsImage;
    auto& verdict = state->verdict;

    switch (signature.state)
    {
        case SignatureFile::State::absent:
            verdict.verdict = keys.requireSignature ? SignatureVerdict::missing : SignatureVerdict::none;
            return;
        case SignatureFile::State::unreadable:
            verdict.verdict = SignatureVerdict::unreadable;
            return;
        case SignatureFile::State::read:
            break;
    }

    state->parsed = signature.text.size() <= SignatureFile::maxSize ? minisign::parseSignature (signature.text)
                                                                     : std::nullopt;

    if (! state->parsed)
    {
        verdict.verdict = SignatureVerdict::malformed;
        return;
    }

    verdict.keyId = minisign::keyIdText (state->parsed->keyId);

    for (const auto& key : keys.keys)
        if (key.keyId == state->parsed->keyId)
            state->candidates.push_back (key);

    verdict.verdict = state->candidates.empty() ? SignatureVerdict::unknownKey
                                                : SignatureVerdict::good; // so far: the pass decides

    if (state->needsPass())
    {
        if (state->parsed->prehashed)
            crypto_generichash_init (&state->blake2b, nullptr, 0, blake2bSize);
        else
            state->keepBytes = ! callerHoldsImage;
    }
}

ImagePass::~ImagePass() = default;

void ImagePass::add (const std::uint8_t* bytes, std::size_t size)
{
    if (state->hashed || size == 0)
        return;

    crypto_hash_sha256_update (&state->sha256, bytes, size);
    state->size += size;

    if (! state->needsPass())
        return;

    if (state->parsed->prehashed)
        crypto_generichash_update (&state->blake2b, bytes, size);
    else if (state->keepBytes && state->size <= maxLegacySize)
        state->bytes.insert (state->bytes.end(), bytes, bytes + size);
    else
        state->bytes = {}; // the caller's, or too large to hold: verify says so
}

std::string ImagePass::sha256Hex()
{
    state->finishHash();
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex (hex, sizeof hex, state->sha256Digest, sizeof state->sha256Digest);
    return hex;
}

SignatureCheck ImagePass::signature (const std::uint8_t* image, std::size_t imageSize)
{
    state->verify (image, imageSize);
    return state->verdict;
}

SignatureCheck checkSignature (const TrustedKeys& keys, const SignatureFile& signature,
                               const std::uint8_t* image, std::size_t size)
{
    ImagePass pass (keys, signature, true); // the page holds the image: checked where it lies
    pass.add (image, size);
    return pass.signature (image, size);
}
} // namespace trust
