// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageReport.h"
#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
juce::File freshPath()
{
    // Random: ctest runs tests as parallel processes.
    std::random_device source;
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getNonexistentChildFile ("report-test-" + juce::String::toHexString ((juce::int64) source()), "");
}
} // namespace

TEST (ImageReport, ItsErrorLineIsWhatItFoundNotWhatThePathHoldsLater)
{
    // The report looks at the path once; its error line must agree with its verdict
    // even when the path changes before the line is written.
    struct Case { const char* what; bool folderFirst; juce::String problemEndsWith; bool usable; };
    const Case cases[] {
        { "a folder, removed after the report", true,  " is a folder", false },
        { "an image, a folder after the report", false, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = freshPath();

        if (c.folderFirst)
        {
            ASSERT_TRUE (path.createDirectory());
        }
        else
        {
            const auto image = ImageBuilder().payload ({ 1, 2, 3 }).build();
            ASSERT_TRUE (path.replaceWithData (image.getData(), image.getSize()));
        }

        const auto report = ImageReport::of (path);

        if (c.folderFirst)
        {
            ASSERT_TRUE (path.deleteRecursively());
        }
        else
        {
            ASSERT_TRUE (path.deleteFile());
            ASSERT_TRUE (path.createDirectory());
        }

        EXPECT_EQ (report.usable(), c.usable);
        EXPECT_EQ (report.problem().isEmpty(), c.usable) << report.problem();
        EXPECT_TRUE (c.usable || report.problem().endsWith (c.problemEndsWith)) << report.problem();
        path.deleteRecursively();
    }
}
