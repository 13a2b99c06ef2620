// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/MainContentComponent.h"

#include "presentation/Theme.h"
#include "driver/FirmwareImage.h"

#include <BinaryData.h>

MainContentComponent::MainContentComponent()
    : MainContentComponent (MidiPorts::system(), NativeDialogs::platform())
{
}

MainContentComponent::MainContentComponent (MidiPorts& ports, NativeDialogs& dialogsToUse)
    : dialogs (dialogsToUse),
      firmwareUpdate (this, ports)
{
    // Hundreds of small shapes: kept as their fills rather than a component each.
    backgroundPicture = FlatPicture::fromSvg (BinaryData::background_svg, BinaryData::background_svgSize);
    logoDrawable = juce::Drawable::createFromImageData (BinaryData::Stelvane_Logo_svg, BinaryData::Stelvane_Logo_svgSize);
    logoDrawable->replaceColour (juce::Colour (palette::logoAmber), COLOUR_ACCENT);

    progressView = std::make_unique<ProgressView> (firmwareUpdate.progress);

    browseButton.setButtonText (TRANS ("Browse..."));
    browseButton.setColour (juce::TextButton::textColourOffId, COLOUR_ACCENT);
    updateButton.setButtonText (TRANS ("Update"));

    fileNameEditor.setJustification (juce::Justification::centredLeft);
    fileNameEditor.setTextToShowWhenEmpty (TRANS ("Select Firmware"), juce::Colours::slategrey);
    fileNameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::slategrey);
    fileNameEditor.setIndents (5, 7);
    fileNameEditor.setFont (getLookAndFeel().getTextButtonFont (browseButton, 35));
    fileNameEditor.setPopupMenuEnabled (false);

    updateButton.setComponentID (ID_BTN_UPDATE);
    updateButton.setEnabled (false);
    updateButton.addListener (this);
    updateButton.setColour (juce::TextButton::textColourOffId, COLOUR_BACKGROUND);

    browseButton.addListener (this);
    fileNameEditor.setEnabled (false);

    infoLabel.setFont (juce::Font (18.0f, juce::Font::plain));
    infoLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);

    // Names for screen readers, through the framework's accessibility handlers; the
    // buttons and the label are named by their own texts. Nothing drawn changes.
    setTitle (TRANS ("Firmware Update"));
    fileNameEditor.setTitle (TRANS ("Select Firmware"));
    browseButton.setDescription (TRANS ("Select Firmware..."));
    progressView->setTitle (TRANS ("Updating"));
    progressView->progressBar.setTitle (TRANS ("Updating"));

    addAndMakeVisible (infoLabel);
    addAndMakeVisible (browseButton);
    addAndMakeVisible (fileNameEditor);
    addAndMakeVisible (updateButton);
    addChildComponent (*progressView);

    setSize (400, 200);
}

void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (COLOUR_BACKGROUND);

    const auto stretch = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                             .getTransformToFit (backgroundPicture.getContentArea(), getBounds().toFloat());
    backgroundPicture.draw (g, stretch);

    g.setColour (COLOUR_BACKGROUND);
    g.fillRect (25, 25, getWidth() - 50, getHeight() - 50);

    logoDrawable->drawWithin (g, { 35.0f, 35.0f, 74.0f, 16.0f }, juce::RectanglePlacement::xLeft, 1.0f);
}

void MainContentComponent::resized()
{
    fileNameEditor.setBounds (35, 58, 230, 35);
    browseButton.setBounds (fileNameEditor.getRight() + 10, fileNameEditor.getY(), 90, 35);
    infoLabel.setBounds (35, fileNameEditor.getBottom() + 10, getWidth() - 70, 20);
    updateButton.setBounds ((getWidth() - 90) / 2, infoLabel.getBottom() + 10, 90, 30);
    progressView->setBounds (getBounds());
}

bool MainContentComponent::isTransferUnderway() const
{
    // From the Update click until the result: the overlay shows from the driver's first
    // command, and the driver leaves idle as it sends its handshake.
    return updateRequested || progressView->isVisible() || firmwareUpdate.getSession().isUnderWay();
}

void MainContentComponent::buttonClicked (juce::Button* button)
{
    // A click that reaches a button during a transfer (a key queued before the overlay took
    // the focus, say) must neither restart the update nor open the file dialog.
    if (isTransferUnderway())
        return;

    if (button == &browseButton)
        chooseFirmware();
    else if (button == &updateButton)
        startUpdate();
}

void MainContentComponent::chooseFirmware()
{
    juce::File chosen;

    if (dialogs.chooseFileToOpen (TRANS ("Select Firmware..."), chosen))
        useFirmwareFile (chosen);
}

namespace
{
/** Who signed, with the words "signed by" translated; the key id and comment as they are. */
juce::String shownSigner (const FirmwareCheck& check)
{
    const auto signer = check.signer();
    const juce::String words (trust::signedByWords);
    return signer.startsWith (words) ? TRANS (words) + signer.substring (words.length()) : signer;
}

/** Why the signature refuses the image, translated; an untrusted key named by its id,
    which the owner compares with the maker's key files. */
juce::String shownRefusal (const FirmwareCheck& check)
{
    if (check.verdict != ImageVerdict::valid)
        return {};

    auto why = TRANS (check.signatureRefusal());

    if (check.signature.verdict == trust::SignatureVerdict::unknownKey)
        why << " " << TRANS (trust::keyIdSentence).replace (trust::keyIdPlaceholder, juce::String (check.signature.keyId));

    return why;
}
} // namespace

void MainContentComponent::useFirmwareFile (const juce::File& chosen)
{
    // The same test as isFirmwareValid, with the signature beside the image, if any, judged too.
    trust::SignatureFile signature;
    const auto check = checkFirmware (chosen, trust::TrustedKeys::builtIn(), false, nullptr, &signature);

    if (! check.acceptable())
    {
        showRefusal (shownRefusal (check));
        return;
    }

    fileNameEditor.setText (chosen.getFileName());
    firmwareFile = chosen;
    chosenSignature = signature;
    showDescription (firmwareInfoText (check.header), check);
    updateButton.setEnabled (true);
}

void MainContentComponent::showDescription (const juce::String& info, const FirmwareCheck& check)
{
    const auto signer = shownSigner (check);
    // Who signed: smaller than the description, so that one line holds it.
    infoLabel.setFont (juce::Font (signer.isEmpty() ? 18.0f : 14.0f, juce::Font::plain));
    infoLabel.setMinimumHorizontalScale (signer.isEmpty() ? 0.0f : 0.6f);
    infoLabel.setText (info + (signer.isEmpty() ? juce::String() : ", " + signer), juce::dontSendNotification);
}

void MainContentComponent::showRefusal (const juce::String& why)
{
    // Why the signature refuses the image, if it does (translated already), in the smaller
    // size the signer takes.
    infoLabel.setFont (juce::Font (why.isEmpty() ? 18.0f : 14.0f, juce::Font::plain));
    infoLabel.setMinimumHorizontalScale (why.isEmpty() ? 0.0f : 0.6f);
    infoLabel.setText (why, juce::dontSendNotification);
    fileNameEditor.setText (TRANS ("Invalid Firmware"));
    updateButton.setEnabled (false);
}

bool MainContentComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A drag from elsewhere names absolute paths; anything else is no file of ours.
    return files.size() == 1
        && juce::File::isAbsolutePath (files[0])
        && ! juce::File (files[0]).isDirectory()
        && ! isTransferUnderway();
}

void MainContentComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // The framework delivers the drop later than it asked: a transfer may have begun since.
    if (isInterestedInFileDrag (files))
        useFirmwareFile (juce::File (files[0]));
}

void MainContentComponent::startUpdate()
{
    // Read once, here: the bytes judged now are the very bytes sent, whatever the file
    // becomes meanwhile. A signature that was there when the image was chosen must still
    // be the same one; gone, changed or unreadable, it is never taken for none.
    const auto image = LoadedFirmware::read (firmwareFile);
    const auto& check = image.check();

    if (trust::compareWithChosen (chosenSignature, image.signatureFile()) != trust::SignatureVerdict::none)
    {
        showRefusal (TRANS (juce::String::fromUTF8 (trust::refusalText (trust::SignatureVerdict::changedSinceChosen).c_str())));
        return;
    }

    // A signed image is judged as a choice would be: refused before anything is sent.
    // Unsigned images go as they always have: one no longer valid ends in "Update error".
    const auto isSigned = image.signatureFile().state != trust::SignatureFile::State::absent
                       || trust::TrustedKeys::builtIn().requireSignature;

    if (isSigned && ! check.acceptable())
    {
        showRefusal (shownRefusal (check));
        return;
    }

    if (check.acceptable())
        showDescription (image.infoText(), check); // of the bytes sent

    updateRequested = true; // startUpdate always posts commandShowProgress first
    firmwareUpdate.beginUpdate (image);
}

void MainContentComponent::showProgress()
{
    updateRequested = false;

    if (! progressView->isVisible())
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focusBeforeOverlay = (focused != nullptr && isParentOf (focused)) ? focused : nullptr;
    }

    // The buttons keep their look under the veil; the overlay takes the keys instead.
    progressView->setVisible (true);
    progressView->progressBar.setVisible (true);

    if (isShowing())
        progressView->grabKeyboardFocus();
}

void MainContentComponent::showResult (const juce::String& message)
{
    updateRequested = false;
    const auto hadFocus = progressView->hasKeyboardFocus (true);
    progressView->setVisible (false);

    // The focus goes back where it was (Update, after a click on it), so the box, once
    // dismissed, hands it back there too.
    if (hadFocus && focusBeforeOverlay != nullptr && focusBeforeOverlay->isShowing())
        focusBeforeOverlay->grabKeyboardFocus();

    focusBeforeOverlay = nullptr;
    dialogs.showInfo (TRANS ("Info"), TRANS (message));
}

void MainContentComponent::postTransferCommand (TransferCommand command)
{
    postCommandMessage (command); // any thread: queued for handleCommandMessage, in order
}

void MainContentComponent::postTransferResult (const UpdateResult& result)
{
    // Queued behind the commands posted before it, as a command message would be.
    juce::MessageManager::callAsync ([panel = juce::Component::SafePointer<MainContentComponent> (this), result]
    {
        if (panel != nullptr)
            panel->handleTransferResult (result);
    });
}

void MainContentComponent::handleTransferResult (const UpdateResult& result)
{
    showResult (resultText (result.outcome));
}

void MainContentComponent::handleCommandMessage (int commandId)
{
    // The steps the driver takes itself; any other number is not a command of ours.
    if (commandId == commandShowProgress)
        showProgress();
}
