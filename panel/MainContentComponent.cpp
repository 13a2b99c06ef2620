// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/MainContentComponent.h"

#include "panel/PelloranColours.h"
#include "presentation/DisplayLanguage.h"
#include "presentation/Localisation.h"
#include "transfer/FirmwareImage.h"

#include <BinaryData.h>

namespace
{
constexpr juce::uint32 logoAmber = 0xffe19f11;

std::unique_ptr<juce::DrawableComposite> makeComposite (std::unique_ptr<juce::Drawable> drawable)
{
    // SVG data always parses to a composite; its content area is the view box.
    return std::unique_ptr<juce::DrawableComposite> (dynamic_cast<juce::DrawableComposite*> (drawable.release()));
}
} // namespace

MainContentComponent::MainContentComponent()
    : MainContentComponent (MidiPorts::system(), NativeDialogs::platform(), DisplayLanguage::current())
{
}

MainContentComponent::MainContentComponent (MidiPorts& ports, NativeDialogs& dialogsToUse, const juce::String& displayLanguage)
    : dialogs (dialogsToUse),
      firmwareUpdate (this, ports)
{
    Localisation::setUpLanguage (displayLanguage);

    customLookAndFeel = std::make_unique<CustomLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (customLookAndFeel.get());

    backgroundDrawable = makeComposite (juce::Drawable::createFromImageData (BinaryData::background_svg,
                                                                             BinaryData::background_svgSize));
    logoDrawable = juce::Drawable::createFromImageData (BinaryData::Stelvane_Logo_svg, BinaryData::Stelvane_Logo_svgSize);
    logoDrawable->replaceColour (juce::Colour (logoAmber), COLOUR_ACCENT);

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
                             .getTransformToFit (backgroundDrawable->getContentArea(), getBounds().toFloat());
    backgroundDrawable->draw (g, 1.0f, stretch);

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

void MainContentComponent::buttonClicked (juce::Button* button)
{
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

void MainContentComponent::useFirmwareFile (const juce::File& chosen)
{
    if (isFirmwareValid (chosen))
    {
        fileNameEditor.setText (chosen.getFileName());
        firmwareFile = chosen;
        infoLabel.setText (firmwareInfoText (chosen), juce::dontSendNotification);
        updateButton.setEnabled (true);
    }
    else
    {
        infoLabel.setText ({}, juce::dontSendNotification);
        fileNameEditor.setText (TRANS ("Invalid Firmware"));
        updateButton.setEnabled (false);
    }
}

bool MainContentComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A drag from elsewhere names absolute paths; anything else is no file of ours.
    return files.size() == 1
        && juce::File::isAbsolutePath (files[0])
        && ! juce::File (files[0]).isDirectory()
        && ! isTransferRunning();
}

void MainContentComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // The framework delivers the drop later than it asked: a transfer may have begun since.
    if (isInterestedInFileDrag (files))
        useFirmwareFile (juce::File (files[0]));
}

bool MainContentComponent::isTransferRunning() const
{
    // From Update until the result: the engine leaves idle as it sends its handshake, and the
    // overlay shows from the engine's first command until the result.
    return progressView->isVisible() || firmwareUpdate.getState() != stateIdle;
}

void MainContentComponent::startUpdate()
{
    firmwareUpdate.reset();
    firmwareUpdate.scanAndSetMidiDevice();
    firmwareUpdate.startUpdate (firmwareFile);
}

void MainContentComponent::showResult (const juce::String& message)
{
    progressView->setVisible (false);
    dialogs.showInfo (TRANS ("Info"), TRANS (message));
}

void MainContentComponent::postTransferCommand (TransferCommand command)
{
    postCommandMessage (command); // any thread: queued for handleCommandMessage, in order
}

void MainContentComponent::handleCommandMessage (int commandId)
{
    switch (commandId)
    {
        case commandUpdateSucceeded: showResult ("Update succeed");   break;
        case commandUpdateError:     showResult ("Update error");     break;
        case commandUpdateTimeout:   showResult ("Update timeout");   break;
        case commandDeviceNotFound:  showResult ("Device not found"); break;

        case commandShowProgress:
            progressView->setVisible (true);
            progressView->progressBar.setVisible (true);
            break;

        case commandSendStart:      firmwareUpdate.sendStart();      break;
        case commandSendNextPacket: firmwareUpdate.sendNextPacket(); break;
        case commandReset:          firmwareUpdate.reset();          break;

        default: break; // not a command of ours
    }
}
