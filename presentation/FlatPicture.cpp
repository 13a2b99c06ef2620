// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/FlatPicture.h"

using namespace juce;

namespace
{
// These mirror the framework's SVG reader, so that the same text gives the same numbers.
float safeFloat (const String& text)
{
    const auto value = text.getFloatValue();
    return std::isnan (value) || std::isinf (value) ? 0.0f : value;
}

bool isNone (const String& text)
{
    return text.equalsIgnoreCase ("none");
}

Array<float> numbersIn (const String& text)
{
    Array<float> numbers;

    for (const auto& token : StringArray::fromTokens (text, ", \t\r\n", {}))
        if (token.isNotEmpty())
            numbers.add (safeFloat (token));

    return numbers;
}

bool hasClosedSubPath (const Path& path)
{
    for (Path::Iterator element (path); element.next();)
        if (element.elementType == Path::Iterator::closePath)
            return true;

    return false;
}

/** Elements the framework's reader would draw or apply that a flat picture leaves out.
    Definitions are only referred to, and unknown elements are not drawn at all. */
[[maybe_unused]] bool isDrawnButNotKept (const String& tag)
{
    return StringArray { "ellipse", "line", "polyline", "use", "svg", "text", "image", "switch", "a", "style" }.contains (tag);
}

Colour parseColour (const String& text, Colour defaultColour)
{
    if (text.startsWithChar ('#'))
    {
        // #RRGGBB only: the short and the alpha forms are not used by our artwork.
        jassert (text.length() == 7 && text.substring (1).containsOnly ("0123456789abcdefABCDEF"));
        return Colour (0xff000000u | (uint32) text.substring (1).getHexValue32());
    }

    return Colours::findColourForName (text, defaultColour);
}

/** An element and the groups around it, from which it inherits presentation
    attributes: the nearest one that has an attribute decides its value. */
struct Scope
{
    const XmlElement& element;
    const Scope* parent;

    String lookUp (StringRef attribute) const
    {
        for (auto* scope = this; scope != nullptr; scope = scope->parent)
            if (scope->element.hasAttribute (attribute))
                return scope->element.getStringAttribute (attribute);

        return {};
    }
};

/** The transform the framework gives a group whose bounding box is its content
    area: the one mapping that area onto itself, worked out in floating point and
    so not always exactly the identity. Shapes keep it, so their pixels stay the same. */
AffineTransform groupTransform (Rectangle<float> area)
{
    const auto transform = AffineTransform::fromTargetPoints (area.getTopLeft(), area.getTopLeft(),
                                                              area.getTopRight(), area.getTopRight(),
                                                              area.getBottomLeft(), area.getBottomLeft());
    return transform.isSingularity() ? AffineTransform() : transform;
}
} // namespace

/** Walks the SVG elements in painting order, as the framework's reader does. */
class FlatPicture::Reader
{
public:
    explicit Reader (std::vector<Fill>& fillsToAddTo) : fills (fillsToAddTo) {}

    void readRoot (const XmlElement& svg, Rectangle<float> viewBox)
    {
        groups.push_back ({ -1, {} });
        readChildren ({ svg, nullptr }, 0);
        groups[0].transform = groupTransform (viewBox);

        // Groups come before the groups inside them, so each parent is done first.
        for (auto& group : groups)
            if (group.parent >= 0)
                group.transform = group.transform.followedBy (groups[(size_t) group.parent].transform);

        for (size_t i = 0; i < fills.size(); ++i)
            if (const auto& transform = groups[(size_t) groupOfFill[i]].transform; ! transform.isIdentity())
                fills[i].path.applyTransform (transform);
    }

private:
    struct Group
    {
        int parent;
        AffineTransform transform;
    };

    /** Returns the area of the group's shapes, measured as the framework measures a group. */
    Rectangle<float> readChildren (const Scope& group, int groupIndex)
    {
        // Styles, classes, transforms and hidden parts change what the shapes inherit or show.
        jassert (! group.element.hasAttribute ("style") && ! group.element.hasAttribute ("class")
                 && ! group.element.hasAttribute ("transform") && ! group.element.hasAttribute ("display"));

        Rectangle<float> area;

        // Clip paths are not kept: ours only guard the edges of the view box.
        for (auto* child : group.element.getChildIterator())
        {
            const Scope scope { *child, &group };
            const auto tag = child->getTagNameWithoutNamespace();

            if (tag == "g")
            {
                const auto index = (int) groups.size();
                groups.push_back ({ groupIndex, {} });
                const auto childArea = readChildren (scope, index);
                const auto transform = groupTransform (childArea);
                groups[(size_t) index].transform = transform;
                area = area.getUnion (transform.isIdentity() ? childArea : childArea.transformedBy (transform));
            }
            else if (tag == "path" || tag == "rect" || tag == "circle" || tag == "polygon")
            {
                area = area.getUnion (readShape (scope, groupIndex));
            }
            else
            {
                jassert (! isDrawnButNotKept (tag));
            }
        }

        return area;
    }

    /** Returns the shape's bounds, which count in its group's area even when it is not filled. */
    Rectangle<float> readShape (const Scope& shape, int groupIndex)
    {
        const auto& element = shape.element;
        const auto tag = element.getTagNameWithoutNamespace();

        jassert (! element.hasAttribute ("style") && ! element.hasAttribute ("class") && ! element.hasAttribute ("transform")
                 && ! element.hasAttribute ("display"));
        jassert (shape.lookUp ("stroke").isEmpty() || isNone (shape.lookUp ("stroke")));

        const auto number = [&element] (StringRef attribute) { return safeFloat (element.getStringAttribute (attribute)); };
        Path path;

        if (tag == "path")
        {
            path = Drawable::parseSVGPath (element.getStringAttribute ("d"));

            if (shape.lookUp ("fill-rule").trim().equalsIgnoreCase ("evenodd"))
                path.setUsingNonZeroWinding (false);
        }
        else if (tag == "rect")
        {
            jassert (! element.hasAttribute ("rx") && ! element.hasAttribute ("ry"));
            path.addRectangle (number ("x"), number ("y"), number ("width"), number ("height"));
        }
        else if (tag == "circle")
        {
            const auto radius = number ("r");
            path.addEllipse (number ("cx") - radius, number ("cy") - radius, radius * 2.0f, radius * 2.0f);
        }
        else if (const auto points = numbersIn (element.getStringAttribute ("points")); points.size() >= 2) // polygon
        {
            path.startNewSubPath (points[0], points[1]);

            for (int i = 2; i + 1 < points.size(); i += 2)
                path.lineTo (points[i], points[i + 1]);

            path.closeSubPath();
        }

        const auto bounds = path.getBounds();
        const auto fill = shape.lookUp ("fill");
        jassert (! fill.startsWithIgnoreCase ("url"));

        if (path.isEmpty() || isNone (fill))
            return bounds;

        auto opacity = 1.0f;

        if (const auto overall = shape.lookUp ("opacity"); overall.isNotEmpty())
            opacity = jlimit (0.0f, 1.0f, safeFloat (overall));

        if (const auto fillOpacity = shape.lookUp ("fill-opacity"); fillOpacity.isNotEmpty())
            opacity *= jlimit (0.0f, 1.0f, safeFloat (fillOpacity));

        // Without a fill, a closed shape is black and an open one is not filled at all.
        const auto defaultColour = hasClosedSubPath (path) ? Colours::black : Colours::transparentBlack;
        const auto colour = parseColour (fill, defaultColour).withMultipliedAlpha (opacity);

        if (! colour.isTransparent())
        {
            fills.push_back ({ std::move (path), colour });
            groupOfFill.push_back (groupIndex);
        }

        return bounds;
    }

    std::vector<Fill>& fills;
    std::vector<int> groupOfFill;
    std::vector<Group> groups;
};

FlatPicture FlatPicture::fromSvg (const void* data, size_t numBytes)
{
    FlatPicture picture;
    const auto svg = parseXML (String::createStringFromData (data, (int) numBytes));

    if (svg == nullptr || ! svg->hasTagNameIgnoringNamespace ("svg"))
        return picture;

    // A placement or a transform would move every shape; our pictures use neither.
    jassert (! svg->hasAttribute ("preserveAspectRatio") && ! svg->hasAttribute ("transform"));

    const auto viewBox = numbersIn (svg->getStringAttribute ("viewBox"));

    if (viewBox.size() == 4 && viewBox[2] > 0.0f && viewBox[3] > 0.0f)
        picture.contentArea = { viewBox[0], viewBox[1], viewBox[2], viewBox[3] };
    else
        picture.contentArea = { safeFloat (svg->getStringAttribute ("width", "512")),
                                safeFloat (svg->getStringAttribute ("height", "512")) };

    Reader (picture.fills).readRoot (*svg, picture.contentArea);
    return picture;
}

void FlatPicture::draw (Graphics& g, const AffineTransform& transform) const
{
    for (const auto& fill : fills)
    {
        g.setColour (fill.colour);
        g.fillPath (fill.path, transform);
    }
}
