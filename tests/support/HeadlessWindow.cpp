// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/HeadlessWindow.h"

using namespace juce;

namespace
{
/** A peer that owns no native window and always has the focus. */
class HeadlessPeer final : public ComponentPeer
{
public:
    // The style flags go straight to the base class, and bounds starts as an empty rectangle until
    // the first setBounds.
    HeadlessPeer (Component& owner, int flags) : ComponentPeer (owner, flags) {}

    using ComponentPeer::globalToLocal;
    using ComponentPeer::localToGlobal;

    // Not null, since the framework makes accessibility handlers only for components with
    // a window handle; nothing native is ever called with it on Linux.
    void* getNativeHandle() const override { return const_cast<HeadlessPeer*> (this); }
    void setVisible (bool) override {}
    void setTitle (const String&) override {}
    // Stores the rectangle and nothing more: getBounds, both coordinate conversions and contains
    // read it back, so they agree from the next call on.
    void setBounds (const Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    Rectangle<int> getBounds() const override { return bounds; }
    // With bounds at (10, 20), the local point (1, 2) becomes (11, 22); globalToLocal subtracts
    // the same offset.
    Point<float> localToGlobal (Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    Point<float> globalToLocal (Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const Image&) override {}
    // The point is relative to the peer's own corner, so only the size counts: at 400 by 200,
    // (399, 199) is inside and (400, 199) is not.
    bool contains (Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    // A border that is present but zero, which differs from an empty optional, the framework's
    // sign that the frame size is not known.
    OptionalBorderSize getFrameSizeIfPresent() const override { return OptionalBorderSize { BorderSize<int>() }; }
    BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void repaint (const Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired (Point<int>, TextInputTarget&) override {}

private:
    Rectangle<int> bounds;
};
} // namespace

HeadlessWindow::HeadlessWindow()
{
    // The size and visibility are set before the peer exists, so the peer is created for a window
    // that is already visible and not empty.
    setSize (400, 200);
    setVisible (true);
    // Ends up in createNewPeer below. Virtual calls made during construction stop at this class,
    // so an override in a derived class would not be used here.
    addToDesktop (0);
}

HeadlessWindow::~HeadlessWindow()
{
    // Done here, while the window is still a whole HeadlessWindow, because the peer holds a
    // reference to it.
    removeFromDesktop();
}

ComponentPeer* HeadlessWindow::createNewPeer (int styleFlags, void*)
{
    // The component base class takes ownership and deletes the peer on leaving the desktop.
    return new HeadlessPeer (*this, styleFlags);
}
