// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MyLogger.h"

#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

namespace
{
/** Captures std::cout for the lifetime of the object. */
struct CapturedStdout
{
    // rdbuf installs the new buffer and returns the old one, which is kept for the destructor.
    CapturedStdout()  { previous = std::cout.rdbuf (buffer.rdbuf()); }
    // Runs before the buffer member is destroyed, so std::cout never points at a dead buffer.
    ~CapturedStdout() { std::cout.rdbuf (previous); }
    std::string text() const { return buffer.str(); }

    std::ostringstream buffer;
    std::streambuf* previous;
};

// The framework keeps only a raw pointer, so it is cleared before the logger goes.
struct InstalledLogger
{
    InstalledLogger()  { juce::Logger::setCurrentLogger (&logger); }
    ~InstalledLogger() { juce::Logger::setCurrentLogger (nullptr); }
    MyLogger logger;
};
} // namespace

TEST (MyLogger, EachMessageIsOnePlainLine)
{
    CapturedStdout captured;
    // Declared after the capture, so the logger is uninstalled before std::cout is restored.
    InstalledLogger installed;

    juce::Logger::writeToLog ("scanAndSetMidiDevice");
    juce::Logger::writeToLog ({});
    juce::Logger::writeToLog ("two\nlines");
    juce::Logger::writeToLog (juce::String::fromUTF8 ("\xe6\x9b\xb4\xe6\x96\xb0"));

    EXPECT_EQ (captured.text(), "scanAndSetMidiDevice\n\ntwo\nlines\n\xe6\x9b\xb4\xe6\x96\xb0\n");
}
