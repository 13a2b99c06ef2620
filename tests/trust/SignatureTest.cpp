// SPDX-License-Identifier: GPL-3.0-or-later
// The signature check over libsodium's published vectors (RFC 8032's Ed25519 test 2,
// FIPS 180-2's and RFC 7693's "abc"), wrapped in minisign's file format. Signatures
// made by the minisign tool itself are the command line's and the page's tests.
#include "trust/Signature.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The buffer gets one byte for two digits, so "72" becomes the single byte 0x72. The decoder
// reports how many bytes it wrote, and the result is cut to that number.
Bytes fromHex (const std::string& hex)
{
    Bytes bytes (hex.size() / 2);
    size_t length = 0;
    sodium_hex2bin (bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length, nullptr);
    bytes.resize (length);
    return bytes;
}

std::string base64 (const Bytes& bytes)
{
    // The encoded length includes the terminating zero, which the last resize drops: a 42-byte
    // public key record needs 57 characters here and ends as 56.
    std::string text (sodium_base64_ENCODED_LEN (bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64 (text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize (text.size() - 1);
    return text;
}

// RFC 8032, 7.1, TEST 2: a one-byte message.
const auto rfcSecretSeed = fromHex ("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
const auto rfcPublicKey = fromHex ("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const auto rfcMessage = fromHex ("72");
const auto rfcSignature = fromHex ("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                   "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
const Bytes keyId { 1, 2, 3, 4, 5, 6, 7, 8 };

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

std::string publicKeyFile (const Bytes& id = keyId)
{
    // The record is two algorithm bytes, the 8-byte id and the 32-byte key, 42 bytes in all.
    // Passing another id files the same key under a different signer.
    return "untrusted comment: minisign public key\n" + base64 (concat ({ { 'E', 'd' }, id, rfcPublicKey })) + "\n";
}

/** A signature file around `signature`, its global signature made with the RFC's key. */
std::string signatureFile (const Bytes& signature, bool prehashed, const std::string& comment = "timestamp:1\tfile:x.bin")
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair (pk, sk, rfcSecretSeed.data());
    // The global signature covers the image signature's bytes followed by the comment's text,
    // without the "trusted comment: " label, the algorithm bytes or the key id. It is computed
    // over whatever signature is passed in, so a damaged one still gets a matching global
    // signature.
    const auto signed_ = concat ({ signature, Bytes (comment.begin(), comment.end()) });
    Bytes global (crypto_sign_BYTES);
    crypto_sign_detached (global.data(), nullptr, signed_.data(), signed_.size(), sk);
    // The second algorithm byte tells the checker what was signed: 'd' for the image's bytes, 'D'
    // for their BLAKE2b-512 hash. It follows the argument, not the signature, so a test can label
    // one wrongly.
    return "untrusted comment: signature\n" + base64 (concat ({ { 'E', (std::uint8_t) (prehashed ? 'D' : 'd') }, keyId, signature }))
         + "\ntrusted comment: " + comment + "\n" + base64 (global) + "\n";
}

trust::TrustedKeys rfcKeyTrusted (bool required = false)
{
    trust::TrustedKeys keys;
    keys.keys.push_back (*minisign::parsePublicKey (publicKeyFile()));
    keys.requireSignature = required;
    return keys;
}

trust::SignatureFile read (const std::string& text)
{
    return { trust::SignatureFile::State::read, text };
}

trust::SignatureCheck check (const trust::SignatureFile& file, const Bytes& image, const trust::TrustedKeys& keys = rfcKeyTrusted())
{
    return trust::checkSignature (keys, file, image.data(), image.size());
}
} // namespace

TEST (Signature, TheRfcVectorInMinisignsLegacyFormIsGoodWithItsSignerAndComment)
{
    // libsodium has to be initialised before use; sodium_init returns 0 the first time, 1 when it
    // was done already and -1 on failure, so both 0 and 1 pass.
    ASSERT_EQ (sodium_init() >= 0, true);
    const auto result = check (read (signatureFile (rfcSignature, false)), rfcMessage);
    EXPECT_EQ (result.verdict, trust::SignatureVerdict::good);
    EXPECT_EQ (result.keyId, "807060504030201");
    EXPECT_EQ (result.trustedComment, "timestamp:1\tfile:x.bin");
    EXPECT_EQ (trust::signerText (result), "signed by 807060504030201: timestamp:1\tfile:x.bin");
}

TEST (Signature, ThePrehashedFormSignsTheImagesBlake2b512)
{
    // RFC 7693's BLAKE2b-512 of "abc", signed with the RFC 8032 key: minisign's default form.
    const Bytes abc { 'a', 'b', 'c' };
    const auto digest = fromHex ("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                                 "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair (pk, sk, rfcSecretSeed.data());
    Bytes signature (crypto_sign_BYTES);
    // The 64 digest bytes are what gets signed, not the three bytes of "abc"; the checker has to
    // hash the image itself to arrive at the same bytes.
    crypto_sign_detached (signature.data(), nullptr, digest.data(), digest.size(), sk);

    EXPECT_EQ (check (read (signatureFile (signature, true)), abc).verdict, trust::SignatureVerdict::good);
    EXPECT_EQ (check (read (signatureFile (signature, true)), Bytes { 'a', 'b', 'd' }).verdict, trust::SignatureVerdict::badSignature);
    // The same signature read as the legacy form covers other bytes.
    EXPECT_EQ (check (read (signatureFile (signature, false)), abc).verdict, trust::SignatureVerdict::badSignature);
}

TEST (Signature, ThePassHashesWithSha256WhetherSignedOrNot)
{
    const Bytes abc { 'a', 'b', 'c' };
    const auto expected = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"; // FIPS 180-2

    // The first file is absent and the second holds a signature over 0x72, not over "abc". The
    // hash has to come out the same for both, as it depends on the image alone.
    for (const auto& file : { trust::SignatureFile {}, read (signatureFile (rfcSignature, false)) })
    {
        trust::ImagePass pass (rfcKeyTrusted(), file);
        pass.add (abc.data(), 1); // in pieces, as a file is read
        pass.add (abc.data() + 1, 2);
        EXPECT_EQ (pass.sha256Hex(), expected);
    }
}

TEST (Signature, EachFaultHasItsOwnVerdictAndSentence)
{
    // One bit of the eleventh byte is changed before signatureFile makes the global signature, so
    // the expected verdict is badSignature and not badTrustedComment.
    auto flippedSignature = rfcSignature;
    flippedSignature[10] ^= 1;
    auto otherComment = signatureFile (rfcSignature, false);
    otherComment.replace (otherComment.find ("x.bin"), 5, "y.bin"); // the global signature no longer covers it
    // The same public key filed under another id. The signature would verify with it, so
    // unknownKey shows that the signer is looked up by id.
    trust::TrustedKeys otherKey;
    otherKey.keys.push_back (*minisign::parsePublicKey (publicKeyFile ({ 9, 9, 9, 9, 9, 9, 9, 9 })));

    // An absent signature appears twice because its verdict depends on requireSignature: none when
    // it is optional, missing when it is required.
    const struct
    {
        const char* what;
        trust::SignatureFile file;
        Bytes image;
        trust::TrustedKeys keys;
        trust::SignatureVerdict expected;
    } cases[] = {
        { "no signature", {}, rfcMessage, rfcKeyTrusted(), trust::SignatureVerdict::none },
        { "no signature, one required", {}, rfcMessage, rfcKeyTrusted (true), trust::SignatureVerdict::missing },
        { "unreadable", { trust::SignatureFile::State::unreadable, {} }, rfcMessage, rfcKeyTrusted(), trust::SignatureVerdict::unreadable },
        { "empty", read (""), rfcMessage, rfcKeyTrusted(), trust::SignatureVerdict::malformed },
        { "a flipped image bit", read (signatureFile (rfcSignature, false)), { 0x73 }, rfcKeyTrusted(), trust::SignatureVerdict::badSignature },
        { "a flipped signature bit", read (signatureFile (flippedSignature, false)), rfcMessage, rfcKeyTrusted(), trust::SignatureVerdict::badSignature },
        { "an edited trusted comment", read (otherComment), rfcMessage, rfcKeyTrusted(), trust::SignatureVerdict::badTrustedComment },
        { "a key not trusted", read (signatureFile (rfcSignature, false)), rfcMessage, otherKey, trust::SignatureVerdict::unknownKey },
        { "no key trusted", read (signatureFile (rfcSignature, false)), rfcMessage, {}, trust::SignatureVerdict::unknownKey },
    };
    std::vector<std::string> sentences;

    for (const auto& c : cases)
    {
        const auto result = check (c.file, c.image, c.keys);
        EXPECT_EQ (result.verdict, c.expected) << c.what;
        // Among these cases an image may pass in one alone, the unsigned one with no signature
        // required; a signature that is present but faulty refuses it.
        EXPECT_EQ (result.allows(), c.expected == trust::SignatureVerdict::none) << c.what;

        if (! result.allows())
            sentences.push_back (trust::refusalText (result.verdict));
    }

    for (const auto& s : sentences)
        EXPECT_FALSE (s.empty());
    EXPECT_EQ (trust::refusalText (trust::SignatureVerdict::none), "");
}

TEST (Signature, EveryTrustedKeyWithTheSignaturesIdIsTriedWhateverTheirOrder)
{
    // Another key claiming the RFC key's id: a key id is no proof, the signature is.
    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
    const Bytes otherSeed (32, 7);
    crypto_sign_seed_keypair (otherPk, otherSk, otherSeed.data());
    const auto impostor = *minisign::parsePublicKey ("untrusted comment: k\n"
                                                     + base64 (concat ({ { 'E', 'd' }, keyId, Bytes (otherPk, otherPk + sizeof otherPk) })) + "\n");
    const auto rfcKey = rfcKeyTrusted().keys.front();
    ASSERT_EQ (impostor.keyId, rfcKey.keyId);

    const struct { const char* what; std::vector<minisign::PublicKey> keys; trust::SignatureVerdict expected; } cases[] {
        { "the signer's key first", { rfcKey, impostor }, trust::SignatureVerdict::good },
        { "the signer's key second", { impostor, rfcKey }, trust::SignatureVerdict::good },
        { "only a key with its id", { impostor, impostor }, trust::SignatureVerdict::badSignature },
    };

    for (const auto& c : cases)
    {
        trust::TrustedKeys keys;
        keys.keys = c.keys;

        for (const auto prehashedForm : { false, true })
        {
            const auto result = check (read (signatureFile (rfcSignature, prehashedForm)), rfcMessage, keys);
            EXPECT_EQ (result.verdict, prehashedForm ? trust::SignatureVerdict::badSignature : c.expected) << c.what;
            EXPECT_EQ (result.keyId, "807060504030201") << c.what;

            if (result.verdict == trust::SignatureVerdict::good)
                EXPECT_EQ (result.trustedComment, "timestamp:1\tfile:x.bin") << c.what;
        }
    }
}

TEST (Signature, EveryCutOrSpoiledSignatureFileIsMalformedNeverUnsigned)
{
    const auto whole = signatureFile (rfcSignature, false);

    // Every cut short of the last line's end (a cut in its last base64 group or its line end stays whole).
    for (size_t size = 0; size + 4 < whole.size(); ++size)
        EXPECT_EQ (check (read (whole.substr (0, size)), rfcMessage).verdict, trust::SignatureVerdict::malformed) << size;

    const auto lineTwo = whole.find ('\n') + 1;
    // "RUx" decodes to 0x45 0x4C, "EL"; its third character also carries two bits of the key id's
    // first byte. The last text is one byte longer than maxSize.
    std::string spoiled[] = {
        whole + "one more line\n",
        std::string (whole).replace (0, 9, "trustless"),
        std::string (whole).replace (lineTwo, 1, "!"),          // not base64
        std::string (whole).replace (lineTwo, 3, "RUx"),        // an algorithm "EL", neither "Ed" nor "ED"
        std::string (whole).replace (whole.find ("trusted comment"), 7, "TRUSTED"),
        std::string (trust::SignatureFile::maxSize + 1, 'x'),
    };

    for (const auto& text : spoiled)
        EXPECT_EQ (check (read (text), rfcMessage).verdict, trust::SignatureVerdict::malformed) << text.substr (0, 80);

    // Windows line ends, as an editor may leave them, read the same.
    std::string crlf;
    for (auto c : whole)
        crlf += c == '\n' ? std::string ("\r\n") : std::string (1, c);
    EXPECT_EQ (check (read (crlf), rfcMessage).verdict, trust::SignatureVerdict::good);
}

TEST (Signature, PublicKeysAreReadFromTheirFileOrTheirLineAlone)
{
    const auto file = publicKeyFile();
    const auto line = file.substr (file.find ('\n') + 1);
    ASSERT_TRUE (minisign::parsePublicKey (file));
    ASSERT_TRUE (minisign::parsePublicKey (line));
    EXPECT_EQ (minisign::keyIdText (minisign::parsePublicKey (line)->keyId), "807060504030201");

    // In order: no text, a record broken off after three characters, a file missing its line end
    // and last five base64 characters, and a first line without the "untrusted comment:" label
    // that publicKeyFile writes.
    for (const auto& bad : { std::string(), std::string ("RWQ"), file.substr (0, file.size() - 6), "comment\n" + line })
        EXPECT_FALSE (minisign::parsePublicKey (bad)) << bad;
}

TEST (Signature, ALegacyFormOverTheCallersBytesIsCheckedOverExactlyTheBytesHashed)
{
    const auto file = read (signatureFile (rfcSignature, false));
    const struct { const char* what; Bytes added; Bytes held; trust::SignatureVerdict verdict; } rows[] {
        { "the bytes hashed", rfcMessage, rfcMessage, trust::SignatureVerdict::good },
        { "other bytes held", rfcMessage, Bytes { 0x73 }, trust::SignatureVerdict::badSignature },
        { "fewer bytes held than hashed", concat ({ rfcMessage, rfcMessage }), rfcMessage, trust::SignatureVerdict::badSignature },
    };

    for (const auto& row : rows)
    {
        trust::ImagePass pass (rfcKeyTrusted(), file, true);
        pass.add (row.added.data(), row.added.size());
        EXPECT_FALSE (pass.sha256Hex().empty()) << row.what; // the hash first, as a reader asks for it
        EXPECT_EQ (pass.signature (row.held.data(), row.held.size()).verdict, row.verdict) << row.what;
    }
}

TEST (Signature, ASignatureChosenWithItsImageMustStillBeTheSameAtUpdate)
{
    const auto chosen = read (signatureFile (rfcSignature, false));
    const trust::SignatureFile absent, unreadable { trust::SignatureFile::State::unreadable, {} };
    const struct { const char* what; trust::SignatureFile chosen, now; trust::SignatureVerdict verdict; } rows[] {
        { "the same", chosen, chosen, trust::SignatureVerdict::none },
        { "removed", chosen, absent, trust::SignatureVerdict::changedSinceChosen },
        { "unreadable now", chosen, unreadable, trust::SignatureVerdict::changedSinceChosen },
        { "changed", chosen, read (signatureFile (rfcSignature, true)), trust::SignatureVerdict::changedSinceChosen },
        { "none when chosen: judged as any other", absent, chosen, trust::SignatureVerdict::none },
    };

    for (const auto& row : rows)
        EXPECT_EQ (trust::compareWithChosen (row.chosen, row.now), row.verdict) << row.what;

    EXPECT_EQ (trust::verdictName (trust::SignatureVerdict::changedSinceChosen), std::string ("signature-changed"));
    EXPECT_FALSE (trust::refusalText (trust::SignatureVerdict::changedSinceChosen).empty());
}
