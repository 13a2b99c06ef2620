// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

/** The few things about the console that differ between systems. */
class Console
{
public:
    /** Standard output is a terminal (a console window on Windows), not a pipe or a file. */
    static bool outputIsTerminal();

    /** Standard output's terminal's width in columns; 0 when it is not a terminal or will
        not say (then $COLUMNS, when set, is taken). Asked at each call: a window may be
        resized at any time. */
    static int terminalWidth();

    /** A reader of standard output (or of a --log pipe) that goes away ends no command
        halfway: SIGPIPE is ignored for the whole run, so that such a write fails with
        EPIPE, which the writer reports, and a flash goes on to its end. Windows has no
        such signal: a write there fails all the same. */
    static void keepRunningWhenOutputCloses();

    /** The arguments as UTF-8, the program's name first. On Windows they are taken from
        the wide command line, so that any file name arrives whole. */
    static std::vector<std::string> arguments (int argc, char* argv[]);

    /** While it exists, a Windows console shows UTF-8 text as such; the console's own
        code page comes back afterwards. Nothing elsewhere. */
    class Utf8Output
    {
    public:
        Utf8Output();
        ~Utf8Output();

    private:
        [[maybe_unused]] unsigned int previousCodePage = 0; // Windows only
    };
};
