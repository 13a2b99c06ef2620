// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/Theme.h"
#include "support/Pixels.h"
#include "support/ProgramTexts.h"

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

using namespace juce;

namespace
{
// Checks the data built into the program: that it matches its source files, that the translation
// table has the expected form, that the pictures parse, that the logo can be recoloured, and that
// the font covers the texts shown. The tests only read the embedded arrays and build their own
// objects from them, so they can run in any order. Both typeface tests walk the same characters
// through firstMissingCharacter and differ in how they decide that a glyph exists. One compares
// the outlines JUCE gives, the other asks FreeType for the glyph index.
const Colour logoAmber { 0xFFE19F11u };

File sourceFile (const String& name)
{
    return File (PELLORAN_SOURCE_DIR).getChildFile ("resources").getChildFile (name);
}

// Wraps the array so that MemoryBlock's comparison can be used, which looks at the size as well as
// the content.
MemoryBlock embedded (const char* data, int size)
{
    return MemoryBlock (data, (size_t) size);
}

TEST (EmbeddedResources, EachArrayIsItsSourceFileByteForByte)
{
    struct Case { const char* file; const char* data; int size; };
    const Case cases[] = {
        { "background.svg", BinaryData::background_svg, BinaryData::background_svgSize },
        { "Stelvane_Logo.svg", BinaryData::Stelvane_Logo_svg, BinaryData::Stelvane_Logo_svgSize },
        { "NotoSansCJKsc-Light.ttf", BinaryData::NotoSansCJKscLight_ttf, BinaryData::NotoSansCJKscLight_ttfSize },
        { "SimplifiedChinese.lng", BinaryData::SimplifiedChinese_lng, BinaryData::SimplifiedChinese_lngSize },
        { "SimplifiedChineseSignatures.lng", BinaryData::SimplifiedChineseSignatures_lng, BinaryData::SimplifiedChineseSignatures_lngSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = sourceFile (c.file);
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

        MemoryBlock onDisk;
        ASSERT_TRUE (file.loadFileAsData (onDisk));
        EXPECT_EQ ((int64) c.size, file.getSize());
        EXPECT_TRUE (onDisk == embedded (c.data, c.size));
    }
}

TEST (EmbeddedResources, TranslationTableIsPlainUtf8WithUnixLineEnds)
{
    // Bytes of Chinese characters lie above 0x7F and are negative where char is signed. Reading
    // them as unsigned avoids that.
    const auto* bytes = reinterpret_cast<const uint8*> (BinaryData::SimplifiedChinese_lng);
    const auto size = BinaryData::SimplifiedChinese_lngSize;

    // The size and the number of lines are exact, so any edit of the table that changes them has
    // to change these figures too.
    EXPECT_EQ (size, 434);
    EXPECT_EQ (std::count (bytes, bytes + size, (uint8) '\n'), 15);
    EXPECT_EQ (std::count (bytes, bytes + size, (uint8) '\r'), 0);
    EXPECT_EQ (bytes[size - 1], (uint8) '\n');
    EXPECT_FALSE (CharPointer_UTF8::isByteOrderMark (bytes)) << "no byte-order mark";
    EXPECT_TRUE (CharPointer_UTF8::isValidString (BinaryData::SimplifiedChinese_lng, size));
}

TEST (EmbeddedResources, BothPicturesParse)
{
    auto background = Drawable::createFromImageData (BinaryData::background_svg, (size_t) BinaryData::background_svgSize);
    auto logo = Drawable::createFromImageData (BinaryData::Stelvane_Logo_svg, (size_t) BinaryData::Stelvane_Logo_svgSize);

    // Must stop the test on failure, since the reference cast below throws if the drawable has
    // another type.
    ASSERT_NE (dynamic_cast<DrawableComposite*> (background.get()), nullptr);
    ASSERT_NE (logo, nullptr);
    // This is also the size at which the flat picture test draws the background, so it is drawn
    // there at a scale of 1.
    EXPECT_EQ (dynamic_cast<DrawableComposite&> (*background).getContentArea(), Rectangle<float> (0, 0, 400, 200));
}

TEST (EmbeddedResources, RecolouredLogoKeepsNoAmber)
{
    auto logo = Drawable::createFromImageData (BinaryData::Stelvane_Logo_svg, (size_t) BinaryData::Stelvane_Logo_svgSize);
    ASSERT_NE (logo, nullptr);

    // Large, so that anti-aliased edges are a thin share of the picture.
    const auto render = [&logo]
    {
        // The logo is captured by reference, so the same lambda draws amber before the replacement
        // and the new colour after it.
        return renderInto (1470, 310, [&logo] (Graphics& g)
        {
            logo->drawWithin (g, { 0.0f, 0.0f, 1470.0f, 310.0f }, RectanglePlacement::xLeft, 1.0f);
        });
    };

    // The amber has red 0xE1 and blue 0x11, so a faint, partly transparent edge of it still counts
    // as warm.
    const auto isWarm = [] (Colour c) { return c.getAlpha() > 0 && c.getRed() > c.getBlue(); };
    const auto isOpaqueAccent = [] (Colour c) { return c == COLOUR_ACCENT; };

    const auto amber = render();
    // Shows that the logo is really drawn, and in exactly this amber. Otherwise the later counts
    // of zero could pass on an empty picture.
    ASSERT_GT (countPixels (amber, [] (Colour c) { return c == logoAmber; }), 1000);

    EXPECT_TRUE (logo->replaceColour (logoAmber, COLOUR_ACCENT));
    const auto blue = render();

    EXPECT_EQ (countPixels (blue, isWarm), 0);
    // The shapes stay the same, so each fully amber pixel must become a full accent pixel. Blended
    // edge pixels match neither colour exactly and are left out on both sides.
    EXPECT_EQ (countPixels (blue, isOpaqueAccent), countPixels (amber, [] (Colour c) { return c == logoAmber; }));
    // Covers the edges: the pixel is made opaque so that only its colour is compared. Pixels store
    // colour multiplied by alpha, and near alpha 128 one stored step is about two levels of
    // colour, hence the tolerance of 3 and the lower limit on alpha.
    EXPECT_EQ (countPixels (blue, [] (Colour c) { return c.getAlpha() > 128 && ! isNear (c.withAlpha ((uint8) 255), COLOUR_ACCENT, 3); }), 0);
}

// Every character the program can show: the English texts, the table with its
// translations, all printable ASCII for file names, a device line and a percentage.
juce_wchar firstMissingCharacter (const std::function<bool (juce_wchar)>& hasGlyph)
{
    String all ("AB-1 1.3 100% 0123456789");

    for (const auto& text : ProgramTexts::english())
        all << text;

    for (const auto& entry : ProgramTexts::simplifiedChinese())
        all << entry.english << entry.chinese;

    for (juce_wchar c = 0x20; c < 0x7f; ++c)
        all << String::charToString (c);

    // The signatures' sentences beneath the file's name, and their translations.
    all << String::fromUTF8 (BinaryData::SimplifiedChineseSignatures_lng, BinaryData::SimplifiedChineseSignatures_lngSize)
               .removeCharacters ("\n");

    for (auto p = all.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); ! hasGlyph (c))
            return c;

    return 0;
}

TEST (EmbeddedTypeface, DrawsEveryCharacterWithoutTheMissingGlyphBox)
{
    auto typeface = Typeface::createSystemTypefaceFor (BinaryData::NotoSansCJKscLight_ttf,
                                                       (size_t) BinaryData::NotoSansCJKscLight_ttfSize);
    ASSERT_NE (typeface, nullptr);

    // Turns a character into the text form of its glyph's outline, so that two glyphs can be
    // compared as strings. If the typeface gives no glyph, the result is an empty string.
    const auto outlineOf = [&typeface] (juce_wchar c)
    {
        Array<int> glyphs;
        Array<float> offsets;
        typeface->getGlyphPositions (String::charToString (c), glyphs, offsets);

        Path outline;
        if (! glyphs.isEmpty())
            typeface->getOutlineForGlyph (glyphs.getFirst(), outline);

        return outline.toString();
    };

    // What a character outside the font (a private-use one) is drawn with.
    const auto missingGlyph = outlineOf (0xE000);

    const auto missing = firstMissingCharacter ([&] (juce_wchar c)
    {
        // A character passes if its outline differs from the missing-glyph one and is not empty.
        // Only the space may be empty, because it has nothing to draw.
        const auto outline = outlineOf (c);
        return outline != missingGlyph && (c == ' ' || outline.isNotEmpty());
    });

    EXPECT_EQ (missing, 0) << "no glyph for U+" << String::toHexString ((int) missing);
}

#if JUCE_LINUX || JUCE_BSD
TEST (EmbeddedTypeface, MapsEveryCharacterToARealGlyph)
{
    FT_Library library = nullptr;
    ASSERT_EQ (FT_Init_FreeType (&library), 0);

    FT_Face face = nullptr;
    // FreeType does not copy the font data, so it has to stay in place until the face is released.
    // The embedded array lasts as long as the program.
    ASSERT_EQ (FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (BinaryData::NotoSansCJKscLight_ttf),
                                   BinaryData::NotoSansCJKscLight_ttfSize, 0, &face), 0);

    EXPECT_EQ (face->units_per_EM, 1000);

    // Index 0 is the missing-glyph box.
    const auto missing = firstMissingCharacter ([face] (juce_wchar c) { return FT_Get_Char_Index (face, (FT_ULong) c) != 0; });
    EXPECT_EQ (missing, 0) << "no glyph for U+" << String::toHexString ((int) missing);

    // The face goes first, because closing the library also releases its faces and would leave
    // this handle dangling.
    FT_Done_Face (face);
    FT_Done_FreeType (library);
}
#endif

} // namespace
