// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageDigest.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
/** A stream that ends where a stop is asked for: the framework's hash takes a stream
    whole, and a signal during 256 MiB must not wait for the end of it. */
class StoppableStream : public juce::InputStream
{
public:
    StoppableStream (juce::InputStream& s, const std::atomic<int>* stopFlag) : source (s), stop (stopFlag) {}

    bool stopped() const noexcept { return stop != nullptr && stop->load() != 0; }

    juce::int64 getTotalLength() override         { return source.getTotalLength(); }
    bool isExhausted() override                   { return stopped() || source.isExhausted(); }
    int read (void* buffer, int bytes) override   { return stopped() ? 0 : source.read (buffer, bytes); }
    juce::int64 getPosition() override            { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

private:
    juce::InputStream& source;
    const std::atomic<int>* stop;
};
} // namespace

juce::String ImageDigest::sha256Of (const juce::File& file, const std::atomic<int>* stop)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    // The hash reads 64 bytes at a time: buffered, that is not one system call each.
    juce::BufferedInputStream buffered (in, 1 << 16);
    StoppableStream stoppable (buffered, stop);
    const auto digest = juce::SHA256 (stoppable).toHexString();
    return stoppable.stopped() ? juce::String() : digest;
}

bool ImageDigest::isSha256Text (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}
