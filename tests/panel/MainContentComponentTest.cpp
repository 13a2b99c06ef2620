// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedMidiPorts.h"
#include "panel/MainContentComponent.h"
#include "presentation/ApplicationLook.h"
#include "support/HeadlessWindow.h"
#include "support/ImageBuilder.h"
#include "support/TransferRig.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

/** Reads the panel's children for the tests. */
class MainContentComponentProbe
{
public:
    // Holds a reference and no ownership, so a probe is good only as long as its panel lives;
    // makePanel therefore makes a new one with each panel.
    explicit MainContentComponentProbe (MainContentComponent& p) : panel (p) {}

    juce::TextButton& browse() { return panel.browseButton; }
    juce::TextButton& update() { return panel.updateButton; }
    juce::TextEditor& editor() { return panel.fileNameEditor; }
    juce::Label& label()       { return panel.infoLabel; }
    ProgressView& overlay()    { return *panel.progressView; }
    juce::File firmwareFile()  { return panel.firmwareFile; }
    FirmwareUpdate& driver()   { return panel.firmwareUpdate; }
    void result (UpdateOutcome outcome)
    {
        UpdateResult result;
        result.outcome = outcome;
        panel.handleTransferResult (result);
    }

private:
    MainContentComponent& panel;
};

namespace
{
/** Stands in for the platform's file dialog and message box. */
struct ScriptedDialogs : NativeDialogs
{
    // Returning false stands for a cancelled dialog and leaves the caller's file untouched. The
    // title is recorded before that check, so a cancelled dialog still counts as one that was
    // opened.
    bool chooseFileToOpen (const juce::String& title, juce::File& chosen) override
    {
        dialogTitles.add (title);
        if (nextChoice == juce::File())
            return false; // cancelled
        // Takes the scripted choice and empties it in one go: each choice serves a single dialog,
        // and a further dialog the test did not script reads as cancelled.
        chosen = std::exchange (nextChoice, juce::File());
        return true;
    }

    // Returns at once where a real box would wait for the user, so a test can run on through a
    // result. Title and message are joined, as in "Info: Update error", to be compared as one
    // string.
    void showInfo (const juce::String& title, const juce::String& message) override
    {
        boxes.add (title + ": " + message);
    }

    juce::File nextChoice;
    juce::StringArray dialogTitles, boxes;
};

// The current mappings are global to the process. Without this a Chinese table set by one test
// would still translate the texts of the next.
struct NoMappingsAfterwards
{
    ~NoMappingsAfterwards() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

// Leaves the panel for each test to make, so that a test can first remove the device or pick a
// language. Device, ports and dialogs are there before any panel and are shared by every panel
// made in the same test.
class PanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The name matches the one in the image below, which is how the update finds its device.
        // With 64 bytes a packet, 1000 bytes make 15 full packets (960 bytes) and a last one of
        // 40.
        device = std::make_shared<SimulatedDevice> ("Demo Synth", 64);
        ports.addDevice (device);
    }

    // May be called again within a test: the earlier look, panel and probe are replaced, while the
    // log, the recorded dialogs and the device keep what they have gathered. References taken from
    // the earlier panel or probe are dead after that.
    MainContentComponent& makePanel (const juce::String& language = "en-US")
    {
        look = std::make_unique<ApplicationLook> (language); // as the application sets up, before its window
        panel = std::make_unique<MainContentComponent> (ports, dialogs);
        probe = std::make_unique<MainContentComponentProbe> (*panel);
        return *panel;
    }

    // Calls the click handler directly, so the choice has been handled by the time this returns
    // and no message loop is needed. An empty file plays a cancelled dialog.
    void choose (const juce::File& file)
    {
        dialogs.nextChoice = file;
        panel->buttonClicked (&probe->browse());
    }

    /** Handles everything posted so far (messages are handled in the order posted). */
    bool dispatchWhatIsQueued()
    {
        // A marker posted behind everything already queued; once it has run, so has all that was
        // posted before it. The flag is shared with the lambda because, after a time-out here, the
        // marker could still run when this function has returned.
        auto handled = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([handled] { *handled = true; });
        return runUntil ([handled] { return *handled; });
    }

    // Comparing two juce::Image objects asks whether they share the same pixel data, not whether
    // they look alike, so the pixels are copied out row by row. The size is not part of the
    // result.
    static std::vector<juce::uint32> pixelsOf (const juce::Image& image)
    {
        std::vector<juce::uint32> argb;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                argb.push_back (image.getPixelAt (x, y).getARGB());
        return argb;
    }

    // Replies and commands arrive as messages, so waiting means running the loop, in slices of 5
    // ms. A condition that already holds returns without dispatching anything. It is asked again
    // at the end, so it must bear being called repeatedly, and one that came true in the last
    // slice still counts.
    bool runUntil (std::function<bool()> done, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    }

    // Members are destroyed in reverse order, and the tests rely on it: probe, panel and look go
    // first, then the dialogs and ports the panel refers to, and the mappings are cleared last of
    // all.
    NoMappingsAfterwards noMappings;
    SimulatedMidiPorts ports;
    std::shared_ptr<SimulatedDevice> device;
    ScriptedDialogs dialogs;
    CapturingLogger log;
    std::unique_ptr<ApplicationLook> look;
    std::unique_ptr<MainContentComponent> panel;
    std::unique_ptr<MainContentComponentProbe> probe;
    ScopedImageFile image { ImageBuilder().names ("Demo Synth").version (1, 3)
                                .payload (ImageBuilder::countingPayload (1000)).build() };
    // The payload bytes add up to 6 while the header claims 9, so the image is refused for its
    // checksum.
    ScopedImageFile broken { ImageBuilder().payload ({ 1, 2, 3 }).checksum (9).build() };
};
} // namespace

TEST_F (PanelTest, ChildrenSitWhereTheLayoutPutsThem)
{
    makePanel();
    // The numbers hang together: Browse starts 10 after the editor's end (35 + 230 + 10 = 275) and
    // ends at 365, level with the label; Update is centred (155 + 90 + 155 = 400). The bar's
    // bounds are relative to the overlay, which covers the whole panel.
    const struct { juce::Component& child; juce::Rectangle<int> bounds; } rows[] {
        { probe->editor(),  { 35, 58, 230, 35 } },
        { probe->browse(),  { 275, 58, 90, 35 } },
        { probe->label(),   { 35, 103, 330, 20 } },
        { probe->update(),  { 155, 133, 90, 30 } },
        { probe->overlay(), { 0, 0, 400, 200 } },
        { probe->overlay().progressBar, { 20, 90, 360, 27 } },
    };

    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    for (const auto& row : rows)
        EXPECT_EQ (row.child.getBounds(), row.bounds) << row.child.getName();
}

TEST_F (PanelTest, StartsWithPlaceholderAndUpdateDisabled)
{
    makePanel();
    EXPECT_EQ (probe->editor().getText(), "");
    EXPECT_EQ (probe->editor().getTextToShowWhenEmpty(), "Select Firmware");
    EXPECT_EQ (probe->label().getText(), "");
    EXPECT_FALSE (probe->update().isEnabled());
    EXPECT_FALSE (probe->editor().isEnabled());
    EXPECT_FALSE (probe->overlay().isVisible());
    EXPECT_EQ (probe->update().getComponentID(), "ID_BTN_UPDATE");
    EXPECT_EQ (probe->browse().getButtonText(), "Browse...");
    EXPECT_EQ (probe->update().getButtonText(), "Update");
}

// The three choices build on one another: the cancelled one must find the valid one's texts in
// place, and the invalid one must leave the valid one's file behind.
TEST_F (PanelTest, BrowseValidCancelledAndInvalidChoices)
{
    makePanel();

    choose (image.file);
    EXPECT_EQ (dialogs.dialogTitles[0], "Select Firmware...");
    EXPECT_EQ (probe->editor().getText(), image.file.getFileName());
    EXPECT_EQ (probe->label().getText(), "Demo Synth 1.3");
    EXPECT_TRUE (probe->update().isEnabled());

    choose ({}); // cancelled: nothing changes
    EXPECT_EQ (probe->editor().getText(), image.file.getFileName());
    EXPECT_EQ (probe->label().getText(), "Demo Synth 1.3");
    EXPECT_TRUE (probe->update().isEnabled());
    EXPECT_EQ (probe->firmwareFile(), image.file);

    choose (broken.file);
    EXPECT_EQ (probe->editor().getText(), "Invalid Firmware");
    EXPECT_EQ (probe->label().getText(), "");
    // The earlier file is still held at this point, so the disabled button is what keeps it from
    // being sent while the editor says otherwise.
    EXPECT_FALSE (probe->update().isEnabled());
    EXPECT_EQ (probe->firmwareFile(), image.file) << "the last valid file is kept";
    EXPECT_TRUE (dialogs.boxes.isEmpty()) << "an invalid file shows no box";
}

TEST_F (PanelTest, ASignedImageShowsItsSignerAndABadSignatureSaysWhyBeneathTheField)
{
    // The example image and its signature, by the example key this build trusts.
    const juce::File examples (PELLORAN_SOURCE_DIR "/examples");
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto signedImage = folder.getFile().getChildFile ("demo.bin");
    const auto signature = folder.getFile().getChildFile ("demo.bin.minisig");
    ASSERT_TRUE (examples.getChildFile ("demo-firmware.bin").copyFileTo (signedImage));
    ASSERT_TRUE (examples.getChildFile ("demo-firmware.bin.minisig").copyFileTo (signature));
    makePanel();

    choose (signedImage);
    EXPECT_EQ (probe->editor().getText(), "demo.bin");
    EXPECT_EQ (probe->label().getText(), "Demo Synth 1.2, signed by B971EF4E77C5A02D: Pelloran example image, Demo Synth 1.2");
    EXPECT_TRUE (probe->update().isEnabled());

    // The signature changed, gone or unreadable after the image was chosen: Update refuses
    // it with its own sentence, never as unsigned, and sends nothing.
    const auto original = signature.loadFileAsString();
    const juce::String changedSinceChosen ("The image's signature was removed, changed or made unreadable after the image was chosen.");
    const std::vector<std::pair<const char*, std::function<bool()>>> spoils {
        { "changed", [&] { return signature.replaceWithText (original.replace ("Demo Synth 1.2", "Demo Synth 9.9")); } },
        { "removed", [&] { return signature.deleteFile(); } },
        { "a folder now", [&] { return signature.deleteFile() && signature.createDirectory().wasOk(); } },
    };

    for (const auto& [what, spoil] : spoils)
    {
        ASSERT_TRUE (signature.deleteRecursively() && signature.replaceWithText (original));
        choose (signedImage);
        ASSERT_TRUE (probe->update().isEnabled()) << what;
        ASSERT_TRUE (spoil()) << what;
        panel->buttonClicked (&probe->update());
        EXPECT_EQ (probe->editor().getText(), "Invalid Firmware") << what;
        EXPECT_EQ (probe->label().getText(), changedSinceChosen) << what;
        EXPECT_FALSE (probe->update().isEnabled()) << what;
        EXPECT_TRUE (dispatchWhatIsQueued());
        EXPECT_FALSE (probe->overlay().isVisible()) << what;
        EXPECT_TRUE (device->getWireSummary().isEmpty()) << what << ": nothing was sent";
    }

    ASSERT_TRUE (signature.deleteRecursively());

    // Chosen so: refused as an invalid image, the reason beneath.
    ASSERT_TRUE (signature.replaceWithText (original));
    choose (signedImage);
    EXPECT_TRUE (probe->update().isEnabled());
    ASSERT_TRUE (signature.replaceWithText (signature.loadFileAsString().replace ("Demo Synth 1.2", "Demo Synth 9.9")));
    choose (signedImage);
    EXPECT_EQ (probe->editor().getText(), "Invalid Firmware");
    EXPECT_EQ (probe->label().getText(), "The signature's trusted comment has been changed.");
    EXPECT_FALSE (probe->update().isEnabled());
    EXPECT_TRUE (dialogs.boxes.isEmpty());

    ASSERT_TRUE (signature.replaceWithText ("untrusted comment: cut short\n"));
    choose (signedImage);
    EXPECT_EQ (probe->label().getText(), "The signature file is damaged or cut short.");

    // Signed by a key this build does not trust: named by its id (bytes 2 to 9 of the
    // signature line, printed last byte first), which the owner compares with the maker's.
    auto lines = juce::StringArray::fromLines (original);
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, lines[1]));
    juce::MemoryBlock line (decoded.getData(), decoded.getDataSize());
    for (size_t i = 2; i < 10; ++i)
        static_cast<juce::uint8*> (line.getData())[i] = (juce::uint8) (0xa0 + i);
    lines.set (1, juce::Base64::toBase64 (line.getData(), line.getSize()));
    ASSERT_TRUE (signature.replaceWithText (lines.joinIntoString ("\n")));
    choose (signedImage);
    EXPECT_EQ (probe->editor().getText(), "Invalid Firmware");
    EXPECT_EQ (probe->label().getText(), "The image is signed with a key that is not trusted. Its key id is A9A8A7A6A5A4A3A2.");
    EXPECT_FALSE (probe->update().isEnabled());

    // Without a signature the image is what it always was.
    ASSERT_TRUE (signature.deleteFile());
    choose (signedImage);
    EXPECT_EQ (probe->label().getText(), "Demo Synth 1.2");
    EXPECT_EQ (probe->label().getFont().getHeight(), 18.0f);
    EXPECT_TRUE (probe->update().isEnabled());
}

TEST_F (PanelTest, CommandTable)
{
    makePanel();
    const struct { int command; bool overlayBefore; bool overlayAfter; const char* box; } rows[] {
        { commandShowProgress,    false, true,  nullptr },
        { commandReset,           true,  true,  nullptr },
        { commandSendStart,       true,  true,  nullptr },
        { commandSendNextPacket,  true,  true,  nullptr },
        { 7,                      true,  true,  nullptr },
        { 9,                      true,  true,  nullptr },
        { 100,                    false, false, nullptr },
        { -1,                     true,  true,  nullptr },
    };

    for (const auto& row : rows)
    {
        probe->overlay().setVisible (row.overlayBefore);
        dialogs.boxes.clear();

        panel->handleCommandMessage (row.command);

        EXPECT_EQ (probe->overlay().isVisible(), row.overlayAfter) << row.command;
        EXPECT_EQ (dialogs.boxes.joinIntoString ("|"), juce::String (row.box == nullptr ? "" : row.box)) << row.command;
    }
}

TEST_F (PanelTest, ResultTable)
{
    makePanel();
    const struct { UpdateOutcome outcome; bool overlayBefore; const char* box; } rows[] {
        { UpdateOutcome::success,        true,  "Info: Update succeed" },
        { UpdateOutcome::error,          true,  "Info: Update error" },
        { UpdateOutcome::timeout,        true,  "Info: Update timeout" },
        { UpdateOutcome::deviceNotFound, true,  "Info: Device not found" },
        { UpdateOutcome::deviceNotFound, false, "Info: Device not found" },
    };

    for (const auto& row : rows)
    {
        probe->overlay().setVisible (row.overlayBefore);
        dialogs.boxes.clear();

        probe->result (row.outcome);

        EXPECT_FALSE (probe->overlay().isVisible()) << row.box;
        EXPECT_EQ (dialogs.boxes.joinIntoString ("|"), juce::String (row.box)) << row.box;
    }
}

TEST_F (PanelTest, OverlayTakesTheClicksMeantForTheButtons)
{
    makePanel().setVisible (true); // hit-testing only finds visible components
    // The middle of Browse: 275 + 45 across and 58 + 17 down. The second point below, (200, 148),
    // is the middle of Update.
    EXPECT_EQ (panel->getComponentAt (320, 75), &probe->browse());

    panel->handleCommandMessage (commandShowProgress);
    EXPECT_TRUE (probe->overlay().progressBar.isVisible());
    for (auto point : { juce::Point<int> (320, 75), juce::Point<int> (200, 148) })
    {
        auto* hit = panel->getComponentAt (point);
        // A child of the overlay may take the click too. A null hit fails, since it is neither the
        // overlay nor inside it.
        EXPECT_TRUE (hit == &probe->overlay() || probe->overlay().isParentOf (hit)) << point.toString();
    }
}

TEST_F (PanelTest, WholeUpdateThroughThePanel)
{
    makePanel();
    choose (image.file);
    panel->buttonClicked (&probe->update());

    ASSERT_TRUE (runUntil ([this] { return ! dialogs.boxes.isEmpty(); }));
    EXPECT_EQ (dialogs.boxes.joinIntoString ("|"), "Info: Update succeed");
    EXPECT_FALSE (probe->overlay().isVisible());
    EXPECT_TRUE (device->isComplete());
    EXPECT_EQ (device->getPayload(), ImageBuilder::countingPayload (1000));
    EXPECT_EQ (log.lines[0], "scanAndSetMidiDevice");
    EXPECT_EQ (log.lines[1], "scanAndSetMidiDevice");
    EXPECT_EQ (log.lines.size(), 2 + 2 * 16) << "1000 bytes in packets of 64";

    ASSERT_TRUE (runUntil ([this] { return probe->driver().progress.load() == 0.0; })) << "reset follows the result";
}

TEST_F (PanelTest, MissingDeviceIsReportedAfterTheOverlayShowed)
{
    // Taken away before the update starts, so the scan finds nothing. Choosing the image still
    // works, as that reads just the file.
    ports.removeDevice (device);
    makePanel();
    choose (image.file);
    panel->buttonClicked (&probe->update());

    ASSERT_TRUE (runUntil ([this] { return ! dialogs.boxes.isEmpty(); }));
    EXPECT_EQ (dialogs.boxes.joinIntoString ("|"), "Info: Device not found");
    EXPECT_FALSE (probe->overlay().isVisible());
}

TEST_F (PanelTest, LanguageDecidesTheTexts)
{
    const struct { const char* language; const char* browse; const char* update; const char* placeholder; } rows[] {
        { "zh-CN",      "\xe9\x80\x89\xe6\x8b\xa9\xe6\x96\x87\xe4\xbb\xb6...", "\xe6\x9b\xb4\xe6\x96\xb0", "\xe9\x80\x89\xe6\x8b\xa9\xe5\x9b\xba\xe4\xbb\xb6" },
        { "zh-cn",      "\xe9\x80\x89\xe6\x8b\xa9\xe6\x96\x87\xe4\xbb\xb6...", "\xe6\x9b\xb4\xe6\x96\xb0", "\xe9\x80\x89\xe6\x8b\xa9\xe5\x9b\xba\xe4\xbb\xb6" },
        { "zh-Hans-CN", "\xe9\x80\x89\xe6\x8b\xa9\xe6\x96\x87\xe4\xbb\xb6...", "\xe6\x9b\xb4\xe6\x96\xb0", "\xe9\x80\x89\xe6\x8b\xa9\xe5\x9b\xba\xe4\xbb\xb6" },
        { "en-US",      "Browse...", "Update", "Select Firmware" },
        { "zh-TW",      "Browse...", "Update", "Select Firmware" },
    };

    for (const auto& row : rows)
    {
        // Drops what the previous row installed. Otherwise the English rows, which follow the
        // Chinese ones, could pass or fail on leftover translations.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        makePanel (row.language);
        EXPECT_EQ (probe->browse().getButtonText(), juce::String::fromUTF8 (row.browse)) << row.language;
        EXPECT_EQ (probe->update().getButtonText(), juce::String::fromUTF8 (row.update)) << row.language;
        EXPECT_EQ (probe->editor().getTextToShowWhenEmpty(), juce::String::fromUTF8 (row.placeholder)) << row.language;
    }
}

TEST_F (PanelTest, ControlsCarryNamesAndRolesForScreenReaders)
{
    using Role = juce::AccessibilityRole;
    const auto zh = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };

    for (const auto* language : { "en-US", "zh-CN" })
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        HeadlessWindow window; // handlers exist only for components on a desktop window
        window.addAndMakeVisible (makePanel (language));
        choose (image.file);
        probe->overlay().setVisible (true);
        const bool chinese = juce::String (language).startsWith ("zh");

        const struct { const char* what; juce::Component& component; Role role; juce::String title; } rows[] {
            { "panel", *panel, Role::unspecified, chinese ? zh ("\xe5\x9b\xba\xe4\xbb\xb6\xe5\x8d\x87\xe7\xba\xa7") : "Firmware Update" },
            { "file name", probe->editor(), Role::staticText, chinese ? zh ("\xe9\x80\x89\xe6\x8b\xa9\xe5\x9b\xba\xe4\xbb\xb6") : "Select Firmware" },
            { "browse", probe->browse(), Role::button, chinese ? zh ("\xe9\x80\x89\xe6\x8b\xa9\xe6\x96\x87\xe4\xbb\xb6...") : "Browse..." },
            { "update", probe->update(), Role::button, chinese ? zh ("\xe6\x9b\xb4\xe6\x96\xb0") : "Update" },
            { "description", probe->label(), Role::label, "Demo Synth 1.3" },
            { "overlay", probe->overlay(), Role::unspecified, chinese ? zh ("\xe6\xad\xa3\xe5\x9c\xa8\xe6\x9b\xb4\xe6\x96\xb0") : "Updating" },
            { "bar", probe->overlay().progressBar, Role::progressBar, chinese ? zh ("\xe6\xad\xa3\xe5\x9c\xa8\xe6\x9b\xb4\xe6\x96\xb0") : "Updating" },
        };

        for (const auto& row : rows)
        {
            auto* handler = row.component.getAccessibilityHandler();
            ASSERT_NE (handler, nullptr) << language << " " << row.what;
            EXPECT_EQ (handler->getRole(), row.role) << language << " " << row.what;
            EXPECT_EQ (handler->getTitle(), row.title) << language << " " << row.what;
        }

        // The bar reports its value; the file name, shown and not typed in, its text.
        ASSERT_NE (probe->overlay().progressBar.getAccessibilityHandler()->getValueInterface(), nullptr);
        auto* text = probe->editor().getAccessibilityHandler()->getTextInterface();
        ASSERT_NE (text, nullptr);
        EXPECT_EQ (text->getAllText(), image.file.getFileName()) << language;
        EXPECT_EQ (probe->browse().getAccessibilityHandler()->getDescription(),
                   chinese ? zh ("\xe9\x80\x89\xe6\x8b\xa9\xe5\x9b\xba\xe4\xbb\xb6...") : "Select Firmware...") << language;
        probe->overlay().setVisible (false);
        panel.reset();
    }
}

TEST_F (PanelTest, KeysAndClicksDuringATransferNeitherRestartItNorOpenTheFileDialog)
{
    HeadlessWindow window; // a desktop window of its own, so that the keyboard focus works
    window.addAndMakeVisible (makePanel());
    choose (image.file);
    device->setFaults (parseFaultList ("silent:data:2").faults); // holds the transfer at packet 2

    auto& update = probe->update();
    update.grabKeyboardFocus();
    ASSERT_TRUE (update.hasKeyboardFocus (false));
    const auto lookBefore = update.createComponentSnapshot (update.getLocalBounds());

    // Return on the focused Update starts the update, as a click does.
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runUntil ([this] { return probe->driver().getSession().packetIndex() == 2 && ports.isIdle(); }));
    ASSERT_TRUE (probe->overlay().isVisible());
    EXPECT_TRUE (probe->overlay().hasKeyboardFocus (false)) << "the overlay takes the keys";

    // Under the veil the buttons look as they did.
    const auto lookUnder = update.createComponentSnapshot (update.getLocalBounds());
    EXPECT_EQ (pixelsOf (lookUnder), pixelsOf (lookBefore));

    // Keys to whatever has the focus, then to the buttons themselves as if they still had
    // it, then clicks that reach them some other way.
    for (auto key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey, juce::KeyPress::tabKey, juce::KeyPress::escapeKey })
        EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress (key))) << "swallowed: " << key;

    EXPECT_TRUE (probe->overlay().hasKeyboardFocus (false)) << "Tab moves the focus nowhere";
    static_cast<juce::Component&> (update).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    static_cast<juce::Component&> (probe->browse()).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    update.triggerClick();
    probe->browse().triggerClick();
    EXPECT_TRUE (dispatchWhatIsQueued());

    EXPECT_EQ (log.lines.joinIntoString ("|").upToFirstOccurrenceOf ("|Send", false, false),
               "scanAndSetMidiDevice|scanAndSetMidiDevice") << "no second scan";
    EXPECT_EQ (device->getHandshakes(), 1);
    EXPECT_TRUE (dialogs.dialogTitles.size() == 1) << "no file dialog after the first choice";
    EXPECT_TRUE (dialogs.boxes.isEmpty());
    EXPECT_EQ (probe->driver().getSession().state(), stateData);

    // The time-out resends packet 2 and the update completes, once.
    probe->driver().timerCallback();
    ASSERT_TRUE (runUntil ([this] { return ! dialogs.boxes.isEmpty(); }));
    EXPECT_TRUE (dispatchWhatIsQueued());
    EXPECT_EQ (dialogs.boxes.joinIntoString ("|"), "Info: Update succeed");
    EXPECT_EQ (device->getPayload(), ImageBuilder::countingPayload (1000));
    EXPECT_FALSE (probe->overlay().isVisible());
    EXPECT_TRUE (update.hasKeyboardFocus (false)) << "the focus is back where it was";

    // And with the overlay gone the keys work again.
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runUntil ([this] { return dialogs.boxes.size() == 2; }));
    EXPECT_EQ (device->getHandshakes(), 2);
}

namespace
{
/** What the user sees of a choice, and the file an update would send. */
struct ChoiceState
{
    juce::String editor, label;
    bool updateEnabled;
    juce::File firmwareFile;

    bool operator== (const ChoiceState& other) const
    {
        return editor == other.editor && label == other.label
            && updateEnabled == other.updateEnabled && firmwareFile == other.firmwareFile;
    }
};

// Lets GoogleTest print both states when a comparison fails. It has to stay in the namespace of
// ChoiceState to be found.
std::ostream& operator<< (std::ostream& out, const ChoiceState& s)
{
    return out << "editor '" << s.editor << "', label '" << s.label << "', update "
               << (s.updateEnabled ? "enabled" : "disabled") << ", file '" << s.firmwareFile.getFullPathName() << "'";
}

class PanelDropTest : public PanelTest
{
protected:
    ChoiceState state()
    {
        return { probe->editor().getText(), probe->label().getText(), probe->update().isEnabled(), probe->firmwareFile() };
    }

    /** The drop as the framework makes it: asked first, then delivered. */
    bool drop (const juce::StringArray& files)
    {
        const auto interested = panel->isInterestedInFileDrag (files);
        // Delivered even when the panel said no, so a refused drop must also be harmless in
        // filesDropped itself, without relying on the caller to hold it back.
        panel->filesDropped (files, 200, 100);
        return interested;
    }
};
} // namespace

TEST_F (PanelDropTest, OneDroppedFileDoesWhatChoosingItWithBrowseDoes)
{
    const auto missing = image.file.getSiblingFile ("no-such-image.bin");
    const struct { const char* what; juce::File file; } rows[] {
        { "valid image", image.file },
        { "invalid image", broken.file },
        { "missing file", missing },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each file is tried on an untouched panel and on one with a valid choice, since an
        // invalid file keeps the earlier one and the outcome depends on what came before.
        for (const auto& before : { juce::File(), image.file })
        {
            makePanel();
            if (before != juce::File())
                choose (before);
            choose (row.file);
            const auto browsed = state();

            makePanel();
            if (before != juce::File())
                choose (before);
            // Counted after the earlier choice, because the dialogs are shared by both panels and
            // already hold the titles of the browsing.
            const auto titles = dialogs.dialogTitles.size();
            EXPECT_TRUE (drop ({ row.file.getFullPathName() }));
            EXPECT_EQ (state(), browsed);
            EXPECT_EQ (dialogs.dialogTitles.size(), titles) << "a drop opens no dialog";
            EXPECT_TRUE (dialogs.boxes.isEmpty());
        }
    }
}

TEST_F (PanelDropTest, SeveralFilesAFolderOrNoPathAreRefusedAndChangeNothing)
{
    const auto folder = image.file.getParentDirectory();
    // Every row with a file includes the broken one where it could be taken: accepting it would
    // change the texts, while accepting the image already chosen could go unnoticed.
    const struct { const char* what; juce::StringArray files; } rows[] {
        { "two files", { image.file.getFullPathName(), broken.file.getFullPathName() } },
        { "the same file twice", { broken.file.getFullPathName(), broken.file.getFullPathName() } },
        { "a folder", { folder.getFullPathName() } },
        { "a file and a folder", { broken.file.getFullPathName(), folder.getFullPathName() } },
        { "nothing", {} },
        { "a relative path", { broken.file.getFileName() } },
    };

    makePanel();
    choose (image.file);
    const auto chosen = state();

    for (const auto& row : rows)
    {
        EXPECT_FALSE (drop (row.files)) << row.what;
        EXPECT_EQ (state(), chosen) << row.what;
    }
}

TEST_F (PanelDropTest, DropsWhileATransferRunsChangeNothing)
{
    makePanel();
    choose (image.file);
    const auto chosen = state();

    // Update pressed: the driver is busy before the overlay has been shown.
    panel->buttonClicked (&probe->update());
    ASSERT_FALSE (probe->overlay().isVisible());
    EXPECT_FALSE (drop ({ broken.file.getFullPathName() })) << "driver busy";
    EXPECT_EQ (state(), chosen);

    ASSERT_TRUE (runUntil ([this] { return ! dialogs.boxes.isEmpty(); }));
    ASSERT_TRUE (runUntil ([this] { return ! probe->driver().getSession().isUnderWay(); }));
    EXPECT_EQ (dialogs.boxes.joinIntoString ("|"), "Info: Update succeed");
    EXPECT_EQ (device->getPayload(), ImageBuilder::countingPayload (1000)) << "the chosen image went whole";

    // The overlay shown: the drop lands on it, and the panel behind refuses it.
    panel->handleCommandMessage (commandShowProgress);
    EXPECT_FALSE (drop ({ broken.file.getFullPathName() })) << "overlay shown";
    EXPECT_EQ (state(), chosen);

    // After the result the panel takes drops again.
    probe->result (UpdateOutcome::success);
    EXPECT_TRUE (drop ({ broken.file.getFullPathName() }));
    EXPECT_EQ (probe->editor().getText(), "Invalid Firmware");
    EXPECT_FALSE (probe->update().isEnabled());
}

TEST_F (PanelTest, TheBytesCheckedAtUpdateAreTheBytesSentWhateverThePathHoldsNext)
{
    makePanel();
    choose (image.file);

    // Another valid image renamed over the chosen one once Update has been pressed: at the
    // driver's first look at the ports, before anything is sent.
    const auto other = ImageBuilder().names ("Demo Synth").version (9, 9).payload (std::vector<juce::uint8> (500, 7)).build();
    const auto beside = image.file.getSiblingFile ("other-image.bin");
    ASSERT_TRUE (beside.replaceWithData (other.getData(), other.getSize()));
    ports.afterListing = [&, swapped = false]() mutable
    {
        if (! std::exchange (swapped, true))
            beside.moveFileTo (image.file);
    };

    panel->buttonClicked (&probe->update());
    ASSERT_TRUE (runUntil ([this] { return ! dialogs.boxes.isEmpty(); }));
    ports.afterListing = nullptr;
    EXPECT_EQ (dialogs.boxes.joinIntoString ("|"), "Info: Update succeed");
    EXPECT_EQ (device->getPayload(), ImageBuilder::countingPayload (1000)) << "the image checked, not the one put there";
    EXPECT_EQ (probe->label().getText(), "Demo Synth 1.3");
}

#if ! JUCE_WINDOWS
TEST_F (PanelTest, WhatIsNoFileIsRefusedAtOnceAndNeverWaitedOn)
{
    makePanel();
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto pipe = folder.getFile().getChildFile ("image.fifo");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0); // opened for reading, it would wait for a writer

    const auto signedImage = folder.getFile().getChildFile ("demo.bin");
    ASSERT_TRUE (juce::File (PELLORAN_SOURCE_DIR "/examples/demo-firmware.bin").copyFileTo (signedImage));
    const auto signature = folder.getFile().getChildFile ("demo.bin.minisig");
    ASSERT_EQ (mkfifo (signature.getFullPathName().toRawUTF8(), 0600), 0);

    const struct { const char* what; juce::File file; const char* label; } rows[] {
        { "a pipe", pipe, "" },
        { "a folder", folder.getFile(), "" },
        { "a pipe for a signature", signedImage, "The image's signature file cannot be read." },
    };

    for (const auto& row : rows)
    {
        choose (image.file);
        choose (row.file);
        EXPECT_EQ (probe->editor().getText(), "Invalid Firmware") << row.what;
        EXPECT_EQ (probe->label().getText(), row.label) << row.what;
        EXPECT_FALSE (probe->update().isEnabled()) << row.what;
    }

    // Chosen as a file, and a pipe by the time Update is pressed: refused there, never waited on.
    ASSERT_TRUE (signature.deleteFile());
    choose (signedImage);
    ASSERT_TRUE (probe->update().isEnabled());
    ASSERT_TRUE (signedImage.deleteFile());
    ASSERT_EQ (mkfifo (signedImage.getFullPathName().toRawUTF8(), 0600), 0);
    panel->buttonClicked (&probe->update());
    ASSERT_TRUE (runUntil ([this] { return ! dialogs.boxes.isEmpty(); }));
    EXPECT_EQ (dialogs.boxes.joinIntoString ("|"), "Info: Update error");
    EXPECT_TRUE (device->getWireSummary().isEmpty()) << "nothing was sent";
}
#endif

TEST_F (PanelTest, TheSignaturesSentencesAndItsSignerAreInChineseOnAChineseSystem)
{
    makePanel ("zh-CN");

    // Every sentence that refuses a signature, and the words before the signer, translated.
    using trust::SignatureVerdict;
    for (const auto verdict : { SignatureVerdict::missing, SignatureVerdict::unreadable, SignatureVerdict::malformed,
                                SignatureVerdict::unknownKey, SignatureVerdict::badSignature, SignatureVerdict::badTrustedComment,
                                SignatureVerdict::legacyTooLarge, SignatureVerdict::changedSinceChosen })
    {
        const auto english = juce::String::fromUTF8 (trust::refusalText (verdict).c_str());
        EXPECT_NE (TRANS (english), english) << english;
    }

    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto signedImage = folder.getFile().getChildFile ("demo.bin");
    const auto signature = folder.getFile().getChildFile ("demo.bin.minisig");
    ASSERT_TRUE (juce::File (PELLORAN_SOURCE_DIR "/examples/demo-firmware.bin").copyFileTo (signedImage));
    ASSERT_TRUE (juce::File (PELLORAN_SOURCE_DIR "/examples/demo-firmware.bin.minisig").copyFileTo (signature));

    choose (signedImage);
    EXPECT_EQ (probe->label().getText(), juce::String::fromUTF8 ("Demo Synth 1.2, \xe7\xad\xbe\xe5\x90\x8d\xe8\x80\x85 B971EF4E77C5A02D: ")
                                         + "Pelloran example image, Demo Synth 1.2");

    ASSERT_TRUE (signature.replaceWithText ("untrusted comment: cut short\n"));
    choose (signedImage);
    EXPECT_EQ (probe->label().getText(), TRANS ("The signature file is damaged or cut short."));
    EXPECT_NE (probe->label().getText(), "The signature file is damaged or cut short.");
}
