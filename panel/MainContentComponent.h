// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/NativeDialogs.h"
#include "panel/ProgressView.h"
#include "presentation/FlatPicture.h"
#include "driver/FirmwareUpdate.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's whole content: choose an image, start the update, show the result.
    It is the only receiver of the driver's TransferCommand messages, which reach
    handleCommandMessage through the framework's command messages; the steps among them
    the driver takes itself.
    An image file dropped on it counts as chosen with Browse.
    It is built after the application-wide ApplicationLook: its texts are translated,
    and its editor's font taken from the look and feel, as it is built. */
class MainContentComponent : public juce::Component,
                             public juce::Button::Listener,
                             public juce::FileDragAndDropTarget,
                             private TransferOwner
{
public:
    /** The platform's MIDI ports and dialogs unless others are given. */
    MainContentComponent();
    MainContentComponent (MidiPorts& ports, NativeDialogs& dialogs);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void handleCommandMessage (int commandId) override;

    /** One file, no folder, and no transfer running: anything else is refused. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void postTransferCommand (TransferCommand command) override;
    void chooseFirmware();
    void useFirmwareFile (const juce::File& chosen);
    /** A valid image: its description and, if signed, who signed. */
    void showDescription (const juce::String& info, const FirmwareCheck& check);
    /** "Invalid Firmware", and why beneath it when a signature refuses the image. */
    void showRefusal (const juce::String& why);
    void startUpdate();
    void showProgress();
    void showResult (const juce::String& message);
    bool isTransferUnderway() const;

    NativeDialogs& dialogs;

    // Declaration order is teardown order reversed: the overlay, which reads the
    // driver's progress, goes before the driver.
    juce::TextButton browseButton;
    juce::TextEditor fileNameEditor;
    juce::TextButton updateButton;
    FirmwareUpdate firmwareUpdate;
    juce::File firmwareFile;
    trust::SignatureFile chosenSignature; // IMAGE.minisig as it was when firmwareFile was chosen
    std::unique_ptr<ProgressView> progressView;
    FlatPicture backgroundPicture;
    std::unique_ptr<juce::Drawable> logoDrawable;
    juce::Label infoLabel;

    // From the Update click until the overlay shows (it then takes over the guard), so that
    // a second click or key queued meanwhile cannot start the update again.
    bool updateRequested = false;
    // Where the keyboard focus was when the overlay took it; it goes back there afterwards.
    juce::Component::SafePointer<juce::Component> focusBeforeOverlay;

    friend class MainContentComponentProbe; // lets the tests read the children

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
