// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/NativeDialogs.h"

namespace
{
class PlatformDialogs final : public NativeDialogs
{
public:
    bool chooseFileToOpen (const juce::String& title, juce::File& chosen) override
    {
        // Empty start folder and pattern: the platform decides where to open and every file is offered.
        juce::FileChooser chooser (title, juce::File(), juce::String(), true, false);

        if (! chooser.browseForFileToOpen())
            return false;

        chosen = chooser.getResult();
        return true;
    }

    void showInfo (const juce::String& title, const juce::String& message) override
    {
        juce::NativeMessageBox::showMessageBox (juce::MessageBoxIconType::NoIcon, title, message, nullptr);
    }
};
} // namespace

NativeDialogs& NativeDialogs::platform()
{
    static PlatformDialogs dialogs;
    return dialogs;
}
