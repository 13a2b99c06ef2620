// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/FlatPicture.h"
#include "support/Pixels.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using namespace juce;

namespace
{
/** The first pixel where the pictures differ by more than the tolerance, if any. */
std::optional<Point<int>> firstDifference (const Image& a, const Image& b, int tolerance)
{
    // The loops run over the size of the first picture only, so both pictures must have the same
    // size, as those from drawBoth do. Two null images have no pixels and count as equal, which is
    // why the callers check isValid() first.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! isNear (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                return Point<int> { x, y };

    return std::nullopt;
}

/** The framework's drawable and the flat picture of the same SVG, drawn over the
    same backdrop with the same transform. */
std::pair<Image, Image> drawBoth (const String& svg, int width, int height, Colour backdrop)
{
    // The pointer leads into the string's own storage, so svg has to outlive its use here. The
    // byte count leaves out the terminating zero.
    const auto* bytes = svg.toRawUTF8();
    const auto numBytes = svg.getNumBytesAsUTF8();
    auto drawable = Drawable::createFromImageData (bytes, numBytes);
    const auto flat = FlatPicture::fromSvg (bytes, numBytes);
    // Data that can't be read gives a null drawable, and a bitmap gives another drawable type. The
    // cast turns both into nullptr, so one check covers them and the caller gets two null images.
    const auto* composite = dynamic_cast<DrawableComposite*> (drawable.get());

    if (composite == nullptr)
        return {};

    // The transform below is worked out from the composite's area but used for both pictures, so
    // the two areas have to agree for the pixels to be comparable.
    EXPECT_EQ (flat.getContentArea(), composite->getContentArea());

    // Stretching scales each axis by itself. An area of 40 by 20 drawn at 80 by 40 gets a factor
    // of 2 both ways.
    const auto stretch = RectanglePlacement (RectanglePlacement::stretchToFit)
                             .getTransformToFit (composite->getContentArea(), Rectangle<float> ((float) width, (float) height));

    // Both painters fill the backdrop first, so half-transparent shapes and soft edges blend with
    // the same colour on each side.
    return { renderInto (width, height, [&] (Graphics& g) { g.fillAll (backdrop); composite->draw (g, 1.0f, stretch); }),
             renderInto (width, height, [&] (Graphics& g) { g.fillAll (backdrop); flat.draw (g, stretch); }) };
}

String svgOf (const String& content)
{
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">)svg" + content + "</svg>";
}
} // namespace

TEST (FlatPicture, PaintsTheBackgroundPixelForPixelAsTheFrameworksDrawable)
{
    const auto svg = String::createStringFromData (BinaryData::background_svg, BinaryData::background_svgSize);

    // The panel's size, and the backdrop it fills first.
    const auto [drawable, flat] = drawBoth (svg, 400, 200, Colour (0xff222327));

    // Without this stop, two null images would show no difference and the comparison would pass
    // with nothing drawn.
    ASSERT_TRUE (drawable.isValid());
    const auto difference = firstDifference (drawable, flat, 0);
    EXPECT_FALSE (difference.has_value()) << difference->toString();

    // Not an empty picture on both sides: the accent pattern shows.
    const auto faintAccent = [] (Colour c) { return c.getBlue() > c.getRed() + 8; };
    // The backdrop has red 0x22 (34) and blue 0x27 (39). Blue is only 5 above red, so a bare
    // backdrop pixel is not counted and the total comes from the drawing alone.
    EXPECT_GT (countPixels (flat, faintAccent), 500);
}

TEST (FlatPicture, ReadsShapesAndInheritedFillsAsTheFrameworkDoes)
{
    // Up to one level of rounding: a group's transform is worked out from its
    // shapes in floating point, and the framework applies it at other offsets.
    const struct { const char* what; const char* content; } cases[] {
        { "rect with its own fill", R"svg(<rect x="2" y="3" width="30" height="10" fill="#FF8000"/>)svg" },
        { "no fill: closed shapes are black", R"svg(<rect x="0" y="0" width="40" height="20" fill="#FFFFFF"/><circle cx="20" cy="10" r="6"/>)svg" },
        { "fill none", R"svg(<rect x="0" y="0" width="40" height="20" fill="none"/>)svg" },
        { "fill and opacity from the nearest group", R"svg(<g fill="#00FF00" opacity="0.5"><g opacity="0.25"><polygon points="1,1 39,1 20,19"/></g><circle cx="8" cy="12" r="5"/></g>)svg" },
        { "fill-opacity times opacity", R"svg(<g opacity="0.5"><path d="M2 2L38 2L38 18Z" fill="#0000FF" fill-opacity="0.5"/></g>)svg" },
        { "arcs in path data", R"svg(<path d="M10 5L30 5A5 5 0 0 1 30 15L10 15A5 5 0 0 1 10 5Z" fill="#5EACF5"/>)svg" },
        { "even-odd fill rule", R"svg(<path d="M2 2H38V18H2ZM10 6H30V14H10Z" fill-rule="evenodd" fill="#FF0000"/>)svg" },
        { "definitions and unknown elements draw nothing", R"svg(<defs><rect x="0" y="0" width="40" height="20" fill="#FFFFFF"/></defs><title>x</title><circle cx="5" cy="5" r="3" fill="#FFFF00"/>)svg" },
        { "a clip path around the whole picture", R"svg(<defs><clipPath id="c"><rect x="0" y="0" width="40" height="20"/></clipPath></defs><g clip-path="url(#c)"><rect x="-5" y="-5" width="50" height="30" fill="#FF00FF"/></g>)svg" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The mid-grey backdrop differs from both black and white, so a shape filled with either
        // shows up, and so does one that should not have been drawn.
        const auto [drawable, flat] = drawBoth (svgOf (c.content), 80, 40, Colour (0xff404040));
        // A failed assertion leaves the whole test, so the cases after this one do not run.
        ASSERT_TRUE (drawable.isValid());
        const auto difference = firstDifference (drawable, flat, 1);
        EXPECT_FALSE (difference.has_value()) << difference->toString();
    }
}

TEST (FlatPicture, TakesItsAreaFromTheViewBoxAndIsEmptyForOtherData)
{
    const String svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="147" height="31" viewBox="-3 2 294 62"><rect x="0" y="0" width="1" height="1"/></svg>)svg";
    const auto picture = FlatPicture::fromSvg (svg.toRawUTF8(), svg.getNumBytesAsUTF8());
    // The width and height attributes say 147 by 31, and the origin is not zero, so neither those
    // attributes nor an assumed origin of 0, 0 could give this result.
    EXPECT_EQ (picture.getContentArea(), Rectangle<float> (-3.0f, 2.0f, 294.0f, 62.0f));
    EXPECT_FALSE (picture.isEmpty());

    // This is well-formed XML whose root is not an svg element, while the next input fails as XML
    // already.
    const String notSvg = "<html><body/></html>";
    EXPECT_TRUE (FlatPicture::fromSvg (notSvg.toRawUTF8(), notSvg.getNumBytesAsUTF8()).isEmpty());
    // The 7 is the length of the text without its terminating zero.
    EXPECT_TRUE (FlatPicture::fromSvg ("not xml", 7).isEmpty());
    EXPECT_TRUE (FlatPicture::fromSvg (nullptr, 0).isEmpty());
}
