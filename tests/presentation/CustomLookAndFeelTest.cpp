// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/CustomLookAndFeel.h"
#include "presentation/Theme.h"
#include "support/HeadlessWindow.h"
#include "support/Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace juce;

namespace
{
// Two of the expected colours come from the palette and follow the theme; the ones written as
// numbers must be changed here whenever the style's own values change.
const Colour hoverAccent { palette::accentHover };
const Colour pressedAccent { 0xFF8CC3F7u };
const Colour disabledGrey { 0xFF808080u };
const Colour barBackground { palette::accentDim };
// Alpha is 0xAA, so this colour is translucent. Premultiplied storage rounds its channels, which
// is why the editor test compares with a tolerance.
const Colour editingAmber { 0xAAE19F11u };

// Signed distance of a point from a rounded rectangle at the origin:
// negative inside, positive outside.
float distanceFromRoundedRect (float px, float py, float w, float h, float radius)
{
    // Symmetry folds the point into one quadrant; qx and qy then measure how far it lies beyond
    // the centre of the corner arc, and are negative before it.
    const auto qx = std::abs (px - w * 0.5f) - (w * 0.5f - radius);
    const auto qy = std::abs (py - h * 0.5f) - (h * 0.5f - radius);
    const auto outside = std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f));
    // The first term counts only in the corner and edge zones, the second only in the core. For 90
    // by 30 with radius 15, the centre (45, 15) gives qx -30 and qy 0, so -15. The corner pixel at
    // (0.5, 0.5) gives 14.5 for both, so about 20.5 - 15 = 5.5, well outside.
    return outside + std::min (std::max (qx, qy), 0.0f) - radius;
}

// Every pixel well inside the ideal shape carries the colour, every pixel
// well outside it is untouched; only the anti-aliased rim may differ.
void expectFilledShape (const Image& image, float radius, Colour colour)
{
    // The shape is taken to fill the image exactly, so callers must render at the component's own
    // size.
    const auto w = (float) image.getWidth();
    const auto h = (float) image.getHeight();
    // Misses are counted and checked once at the end, so that a wrong colour gives one failure and
    // not thousands.
    int wrongInside = 0, wrongOutside = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // The half pixel moves the sample to the pixel's centre.
            const auto d = distanceFromRoundedRect ((float) x + 0.5f, (float) y + 0.5f, w, h, radius);
            const auto pixel = image.getPixelAt (x, y);

            if (d < -1.0f && pixel != colour)
                ++wrongInside;
            else if (d > 1.0f && pixel.getAlpha() != 0)
                ++wrongOutside;
        }
    }

    EXPECT_EQ (wrongInside, 0) << "centre pixel " << image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).toString();
    EXPECT_EQ (wrongOutside, 0);
}

// True for the outermost ring, one pixel wide: on a 90 by 35 button that is 2 × 90 + 2 × 33 = 246
// pixels.
bool isBorderPixel (const Image& image, int x, int y)
{
    return x == 0 || y == 0 || x == image.getWidth() - 1 || y == image.getHeight() - 1;
}

// Installs the style as the framework's default for the length of one test, so that components and
// fonts resolve through it. The render helpers call its drawing methods directly with the state
// wanted, so no pointer events have to be simulated.
class CustomLookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp() override { LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override
    {
        // Detaches the style while the member still exists; the fixture, and the style with it, is
        // destroyed only after this. Null puts the framework's own default back.
        LookAndFeel::setDefaultLookAndFeel (nullptr);
        // Later tests should not inherit the embedded typeface from the cache.
        Typeface::clearTypefaceCache();
    }

    // Pointer state comes from the arguments, while the component ID and enabled state are those
    // set on the button. Red is passed as the background colour because no test expects it: a
    // style that painted with it would fail.
    Image renderButtonBackground (Button& button, bool over, bool down)
    {
        return renderInto (button.getWidth(), button.getHeight(), [&] (Graphics& g)
        {
            lookAndFeel.drawButtonBackground (g, button, Colours::red, over, down);
        });
    }

    // The progress drawn is the argument, not the value the bar is bound to, so one bar can be
    // rendered at several positions without its timer or message loop.
    Image renderBar (ProgressBar& bar, double progress, const String& text = {})
    {
        return renderInto (bar.getWidth(), bar.getHeight(), [&] (Graphics& g)
        {
            lookAndFeel.drawProgressBar (g, bar, bar.getWidth(), bar.getHeight(), progress, text);
        });
    }

    CustomLookAndFeel lookAndFeel;
};

TEST_F (CustomLookAndFeelTest, ReplacesTheBaseColoursAndKeepsTheRest)
{
    struct Case { int colourId; uint32 argb; };
    const Case cases[] = {
        { TextEditor::outlineColourId, 0xFF5EACF5 },
        { TextEditor::textColourId, 0xFF4C4C4C },
        { TextButton::textColourOnId, 0xFF5EACF5 },
        { TextEditor::backgroundColourId, 0x00000000 },
        { ProgressBar::foregroundColourId, 0xFF5EACF5 },
        // The framework's HSB conversion gives ...4C; a hand-rounded one ...4D.
        { ProgressBar::backgroundColourId, 0xFF1D364C },
        { TextButton::buttonColourId, 0xFF808080 },
    };

    // Colour IDs are plain numbers, so the failing one is printed in hex to be found among the
    // framework's constants.
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.colourId).getARGB(), c.argb) << String::toHexString (c.colourId);

    // A fresh base style serves as reference, so these two checks follow the framework's defaults
    // and catch an override that reaches too far.
    const LookAndFeel_V4 dark;
    EXPECT_EQ (lookAndFeel.findColour (Label::textColourId), dark.findColour (Label::textColourId));
    EXPECT_EQ (lookAndFeel.findColour (TextButton::textColourOffId), dark.findColour (TextButton::textColourOffId));
}

TEST_F (CustomLookAndFeelTest, UpdateButtonIsAPillWhoseColourFollowsThePointer)
{
    // Two precedences are fixed here. Disabled beats both pointer flags, and down counts only
    // together with over: a button held from the keyboard keeps the idle colour.
    struct Case { const char* state; bool enabled, over, down; Colour expected; };
    const Case cases[] = {
        { "idle", true, false, false, COLOUR_ACCENT },
        { "held from the keyboard", true, false, true, COLOUR_ACCENT },
        { "pointer over", true, true, false, hoverAccent },
        { "pointer over and pressed", true, true, true, pressedAccent },
        { "disabled", false, false, false, disabledGrey },
        { "disabled, pointer over", false, true, false, disabledGrey },
        { "disabled, pressed", false, true, true, disabledGrey },
        { "disabled, held", false, false, true, disabledGrey },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        TextButton button;
        // The component ID is what selects the filled pill; without it the button would get the
        // plain outline.
        button.setComponentID (ID_BTN_UPDATE);
        button.setSize (90, 30);
        button.setEnabled (c.enabled);

        const auto image = renderButtonBackground (button, c.over, c.down);

        EXPECT_EQ (image.getPixelAt (45, 15), c.expected);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (89, 29).getAlpha(), 0);
        // Semicircular ends: corner size 15 on a 30-pixel height.
        expectFilledShape (image, 15.0f, c.expected);
    }
}

TEST_F (CustomLookAndFeelTest, SquareUpdateButtonIsACircle)
{
    TextButton button;
    button.setComponentID (ID_BTN_UPDATE);
    button.setSize (30, 30);

    // With both sides 30 and radius 15 the straight parts shrink to nothing, so the ideal shape is
    // just the distance from the centre minus 15.
    expectFilledShape (renderButtonBackground (button, false, false), 15.0f, COLOUR_ACCENT);
}

TEST_F (CustomLookAndFeelTest, UpdateButtonInsideADisabledParentIsGrey)
{
    // Only the parent is disabled. The button's own flag stays set, but isEnabled also takes the
    // parents into account, and the grey must win even with the pointer over it.
    Component parent;
    TextButton button;
    parent.addAndMakeVisible (button);
    button.setComponentID (ID_BTN_UPDATE);
    button.setSize (90, 30);
    parent.setEnabled (false);

    EXPECT_EQ (renderButtonBackground (button, true, false).getPixelAt (45, 15), disabledGrey);
}

TEST_F (CustomLookAndFeelTest, OtherButtonsAreAOnePixelOutlineWithNothingFilled)
{
    // Rows whose id merely resembles ID_BTN_UPDATE, by letter case or a trailing space, expect the
    // plain outline: the id has to match exactly.
    struct Case { const char* id; bool enabled, over, down; Colour expected; };
    const Case cases[] = {
        { "", true, false, false, COLOUR_ACCENT },
        { "id_btn_update", true, false, false, COLOUR_ACCENT },
        { "ID_BTN_UPDATE ", true, true, false, hoverAccent },
        { "", true, true, true, pressedAccent },
        { "", true, false, true, COLOUR_ACCENT },
        // The plain style does not look at the enabled state.
        { "", false, false, false, COLOUR_ACCENT },
        { "", false, true, false, hoverAccent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (String ("id '") + c.id + "'");
        TextButton button;
        button.setComponentID (c.id);
        button.setSize (90, 35);
        button.setEnabled (c.enabled);

        const auto image = renderButtonBackground (button, c.over, c.down);
        int wrongBorder = 0, filledInside = 0;

        // Each pixel falls in one of two groups: the outer ring must have exactly the expected
        // colour, and everything within it must be fully transparent.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isBorderPixel (image, x, y))
                    wrongBorder += image.getPixelAt (x, y) != c.expected ? 1 : 0;
                else
                    filledInside += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;

        EXPECT_EQ (wrongBorder, 0);
        EXPECT_EQ (filledInside, 0);
    }
}

TEST_F (CustomLookAndFeelTest, ButtonCaptionFontIsAtMostEighteenPixels)
{
    TextButton button;

    // Heights 30 and 35 both give 18, which shows the cap; at 20 the font shrinks with the button,
    // to 16.
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 30).getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 35).getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 20).getHeight(), 16.0f);
    EXPECT_EQ (lookAndFeel.getTextButtonFont (button, 20).getStyleFlags(), (int) Font::plain);
}

TEST_F (CustomLookAndFeelTest, EditorIsOutlinedInAmberOnlyWhileBeingEdited)
{
    // Amber needs all three at once: enabled, focused and not read-only. The second and third rows
    // each miss just one of them.
    struct Case { const char* state; bool enabled, focused, readOnly; Colour expected; };
    const Case cases[] = {
        { "disabled", false, false, false, COLOUR_ACCENT },
        { "enabled, not focused", true, false, false, COLOUR_ACCENT },
        { "focused but read-only", true, true, true, COLOUR_ACCENT },
        { "focused and editable", true, true, false, editingAmber },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        // A component can take keyboard focus only while it is showing, hence the window. It is
        // declared before the editor so that the editor is destroyed first and removes itself from
        // a live parent.
        HeadlessWindow window;
        TextEditor editor;
        window.addAndMakeVisible (editor);
        editor.setBounds (35, 58, 230, 35);
        editor.setReadOnly (c.readOnly);
        editor.setEnabled (c.enabled);

        if (c.focused)
        {
            editor.grabKeyboardFocus();
            // Stops the test if focus was not gained, since the colours below would then be judged
            // for a state the editor is not in.
            ASSERT_TRUE (editor.hasKeyboardFocus (true));
        }

        // Unlike the direct drawing calls elsewhere, this runs the editor's whole painting,
        // children included. Scale 1 keeps one image pixel per component pixel, which the
        // one-pixel ring relies on.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        int wrongBorder = 0, paintedInside = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isBorderPixel (image, x, y))
                    wrongBorder += isNear (image.getPixelAt (x, y), c.expected, 3) ? 0 : 1;
                else if (! c.focused) // a focused editor shows its caret
                    paintedInside += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;

        EXPECT_EQ (wrongBorder, 0) << image.getPixelAt (0, 10).toString();
        EXPECT_EQ (paintedInside, 0) << "the editor's background should be transparent";
    }
}

TEST_F (CustomLookAndFeelTest, LinearBarFillsFromTheLeftInsideADarkPill)
{
    // ProgressBar keeps a reference to this variable, so it has to be declared first and outlive
    // the bar. It stays 0.0 while the bar is rendered at 0.5 and 1.0.
    double value = 0.0;
    ProgressBar bar (value);
    bar.setSize (360, 27);

    const auto empty = renderBar (bar, 0.0);
    // Radius 13.5 is half the height of 27, giving fully round ends.
    expectFilledShape (empty, 13.5f, barBackground);
    EXPECT_EQ (countPixels (empty, [] (Colour c) { return c == COLOUR_ACCENT; }), 0);

    const auto half = renderBar (bar, 0.5);
    // At 0.5 the fill ends at x = 180. The samples at 175 and 185 sit five pixels to either side,
    // clear of any blending at the edge, on the middle row.
    EXPECT_EQ (half.getPixelAt (90, 13), COLOUR_ACCENT);
    EXPECT_EQ (half.getPixelAt (175, 13), COLOUR_ACCENT);
    EXPECT_EQ (half.getPixelAt (185, 13), barBackground);
    EXPECT_EQ (half.getPixelAt (300, 13), barBackground);
    EXPECT_EQ (half.getPixelAt (0, 0).getAlpha(), 0);

    const auto full = renderBar (bar, 1.0);
    expectFilledShape (full, 13.5f, COLOUR_ACCENT);
    EXPECT_EQ (countPixels (full, [] (Colour c) { return c == barBackground; }), 0);
}

TEST_F (CustomLookAndFeelTest, IndeterminateBarShowsStripesThatMove)
{
    double value = -1.0;
    ProgressBar bar (value);
    bar.setSize (360, 27);

    // Foreground at 0.85 over the dark pill.
    const auto stripe = barBackground.interpolatedWith (COLOUR_ACCENT, 0.85f);
    // The blend is rounded per channel when painted, hence the tolerance of 2.
    const auto isStripe = [stripe] (Colour c) { return isNear (c, stripe, 2); };

    const auto first = renderBar (bar, -1.0);
    // The animation is observed in steps of 15 ms. The step is read after the first rendering, so
    // waiting for it to change puts the second rendering in a later step. From a counter of 1490
    // (step 99), the wait ends at 1500 (step 100).
    const auto firstTick = Time::getMillisecondCounter() / 15;

    while (Time::getMillisecondCounter() / 15 == firstTick)
        Thread::sleep (2);

    const auto second = renderBar (bar, -1.0);

    for (const auto* image : { &first, &second })
    {
        // A quarter of the 360 × 27 = 9720 pixels is 2430. Stripes and gaps must each exceed that,
        // so neither a solid bar nor a few stray lines would pass.
        EXPECT_GT (countPixels (*image, isStripe), 360 * 27 / 4);
        EXPECT_GT (countPixels (*image, [] (Colour c) { return c == barBackground; }), 360 * 27 / 4);
        EXPECT_EQ (image->getPixelAt (0, 0).getAlpha(), 0) << "stripes must stay inside the rounded bar";
        EXPECT_EQ (image->getPixelAt (359, 26).getAlpha(), 0);
    }

    // One row through the middle is enough: stripes that shift sideways change pixels along it,
    // and a single difference counts as movement.
    int differing = 0;
    for (int x = 0; x < 360; ++x)
        differing += first.getPixelAt (x, 13) != second.getPixelAt (x, 13) ? 1 : 0;

    EXPECT_GT (differing, 0) << "the stripes did not move";

    // Values past either end are just as unknown.
    EXPECT_GT (countPixels (renderBar (bar, 1.5), isStripe), 0);
}

TEST_F (CustomLookAndFeelTest, StripesStayInsideTheBarWithoutACallerClip)
{
    double value = -1.0;
    ProgressBar bar (value);
    bar.setSize (360, 27);

    // The canvas leaves 50 pixels on the left and right of the bar and 10 above and below. The
    // clip is that of the canvas, not of the bar, so stripes that overrun the ends become visible
    // instead of being cut off at the image's edge.
    const auto canvas = renderInto (460, 47, [&] (Graphics& g)
    {
        g.setOrigin ({ 50, 10 });
        lookAndFeel.drawProgressBar (g, bar, 360, 27, -1.0, {});
    });

    const Rectangle<int> barArea (50, 10, 360, 27);
    // Counts the columns 0 to 49 and 410 to 459, over the full height of the canvas.
    const auto outside = countPixels (canvas.getClippedImage ({ 0, 0, 50, 47 }), [] (Colour c) { return c.getAlpha() != 0; })
                       + countPixels (canvas.getClippedImage ({ barArea.getRight(), 0, 50, 47 }), [] (Colour c) { return c.getAlpha() != 0; });

    EXPECT_EQ (outside, 0);
    // Without this, a bar that drew nothing at all would pass the check above.
    EXPECT_GT (countPixels (canvas.getClippedImage (barArea), [] (Colour c) { return c.getAlpha() != 0; }), 0);
}

TEST_F (CustomLookAndFeelTest, PercentageTextIsLightGreyAndCentred)
{
    double value = 0.0;
    ProgressBar bar (value);
    bar.setSize (360, 27);

    // How far a pixel has gone from the dark bar towards light grey, or -1
    // when it is not on that line at all (a different text colour).
    const auto towardsLightGrey = [] (Colour c)
    {
        const auto from = barBackground, to = Colours::lightgrey;
        // The position is estimated from red alone, then all channels are compared with the blend
        // at that position. If the bar's red is 29 and light grey's 211, a red of 120 gives 91 /
        // 182 = 0.5; green and blue must then be halfway too.
        const auto t = (float) (c.getRed() - from.getRed()) / (float) (to.getRed() - from.getRed());
        const auto expected = from.interpolatedWith (to, t);
        return isNear (c, expected, 4) ? t : -1.0f;
    };

    // The two renderings differ only in the text, so any pixel that differs between them belongs
    // to it. Progress 0 keeps the accent fill from lying under the digits.
    const auto withText = renderBar (bar, 0.0, "100%");
    const auto withoutText = renderBar (bar, 0.0);

    // Shows that the bar alone has nothing that passes for ink, so that the count on the next line
    // really measures text.
    EXPECT_EQ (countPixels (withoutText, [&] (Colour c) { return towardsLightGrey (c) > 0.3f; }), 0);
    EXPECT_GT (countPixels (withText, [&] (Colour c) { return towardsLightGrey (c) > 0.6f; }), 20);

    Rectangle<int> inked;
    int offLine = 0;

    for (int y = 0; y < 27; ++y)
    {
        for (int x = 0; x < 360; ++x)
        {
            const auto pixel = withText.getPixelAt (x, y);

            if (pixel == withoutText.getPixelAt (x, y))
                continue;

            const auto t = towardsLightGrey (pixel);
            // Every changed pixel is tested, even the faintest, as the rim of a glyph should also
            // be a blend of the same two colours.
            offLine += t < 0.0f ? 1 : 0;

            // Only pixels more than 0.3 of the way to light grey extend the box, so that faint
            // anti-aliasing does not shift its centre or add to its height.
            if (t > 0.3f)
                inked = inked.isEmpty() ? Rectangle<int> (x, y, 1, 1) : inked.getUnion ({ x, y, 1, 1 });
        }
    }

    EXPECT_EQ (offLine, 0) << "text pixels in another colour";
    // The bar's centre is (180, 13). The three pixels of slack allow for uneven glyph widths and
    // for the digits not filling the font's full height.
    EXPECT_NEAR (inked.getCentreX(), 180, 3);
    EXPECT_NEAR (inked.getCentreY(), 13, 3);
    // Digits at 0.6 × 27 = 16.2 pixels stand about 11 pixels tall.
    EXPECT_GE (inked.getHeight(), 9);
    EXPECT_LE (inked.getHeight(), 17);
}

TEST_F (CustomLookAndFeelTest, SquareBarDrawsARingAroundAnEmptyCentre)
{
    double value = 0.3;
    ProgressBar bar (value);
    // Equal sides are what turn the linear bar into a ring.
    bar.setSize (30, 30);

    const auto image = renderBar (bar, 0.3);
    const auto isAccent = [] (Colour c) { return isNear (c, COLOUR_ACCENT, 2); };
    const auto isTrack = [] (Colour c) { return isNear (c, barBackground, 2); };

    EXPECT_EQ (image.getPixelAt (15, 15).getAlpha(), 0);
    // Only the presence of both colours is checked, not the length of the arc that 0.3 should
    // give.
    EXPECT_GT (countPixels (image, isAccent), 0);
    EXPECT_GT (countPixels (image, isTrack), 0);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (CustomLookAndFeelTest, EmptyBarsDrawNothingAndDoNotFail)
{
    double value = -1.0;
    ProgressBar bar (value);
    bar.setSize (100, 0);

    // A zero-height stripe pattern would divide by zero.
    Image canvas (Image::ARGB, 100, 10, true);
    Graphics g (canvas);
    // First the striped bar with no height, then a filled one with neither width nor height. Both
    // sides are equal there, as they are for the ring. The canvas is larger than either, so stray
    // paint would show.
    lookAndFeel.drawProgressBar (g, bar, 100, 0, -1.0, "x");
    lookAndFeel.drawProgressBar (g, bar, 0, 0, 0.5, "50%");

    EXPECT_EQ (countPixels (canvas, [] (Colour c) { return c.getAlpha() != 0; }), 0);
}

TEST_F (CustomLookAndFeelTest, EveryFontResolvesToTheEmbeddedTypeface)
{
    // The typeface given for a default font is the reference for the rest of the test. Its name
    // must differ from the system's sans-serif, or a silent fallback would satisfy every
    // comparison below.
    const auto embedded = lookAndFeel.getTypefaceForFont (Font());
    ASSERT_NE (embedded, nullptr);
    EXPECT_NE (embedded->getName(), Font::getDefaultSansSerifFontName());

    // Family, size and style all vary, yet each font must yield the very same typeface object: the
    // comparison is by pointer.
    const Font fonts[] = {
        Font (18.0f),
        Font ("Arial", 12.0f, Font::bold),
        Font ("DejaVu Serif", 30.0f, Font::italic),
        Font (Font::getDefaultMonospacedFontName(), 9.0f, Font::bold | Font::italic),
    };

    for (const auto& font : fonts)
    {
        SCOPED_TRACE (font.getTypefaceName());
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (font), embedded);
        // Through the framework, as every label and button resolves it.
        EXPECT_EQ (Font (font).getTypefacePtr(), embedded);
    }
}

// Uses no fixture, because SetUp would install the style before the first font could be resolved
// without it.
TEST (CustomLookAndFeelCache, FontsResolvedBeforeTheStyleExistedAreNotKept)
{
    // A font resolved under the framework's own style fills its typeface cache.
    const auto before = Font ("Arial", 14.0f, Font::plain).getTypefacePtr();

    CustomLookAndFeel lookAndFeel;
    LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // The same name, size and style as before, so a cache entry left from the framework's style
    // would be found again and returned.
    const auto after = Font ("Arial", 14.0f, Font::plain).getTypefacePtr();
    EXPECT_EQ (after, lookAndFeel.getTypefaceForFont (Font()));
    EXPECT_NE (after, before);

    // The style is a local object and must be detached before it goes out of scope. The checks
    // above are EXPECTs, so this cleanup runs even when they fail.
    LookAndFeel::setDefaultLookAndFeel (nullptr);
    Typeface::clearTypefaceCache();
}
} // namespace
