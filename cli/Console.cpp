// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Console.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#else
 #include <csignal>
 #include <sys/ioctl.h>
 #include <unistd.h>
#endif

// Asks the operating system about the console, with a Windows and a POSIX branch in each function
// that needs them. The width and the arguments have a fallback when the system gives no answer,
// while Utf8Output changes the code page for as long as it lives.
bool Console::outputIsTerminal()
{
   #if JUCE_WINDOWS
    DWORD mode = 0;
    return GetConsoleMode (GetStdHandle (STD_OUTPUT_HANDLE), &mode) != 0;
   #else
    return isatty (STDOUT_FILENO) != 0;
   #endif
}

int Console::terminalWidth()
{
   #if JUCE_WINDOWS
    CONSOLE_SCREEN_BUFFER_INFO info {};

    // Both edges are inclusive, hence the 1: columns 0 to 79 make 80.
    if (GetConsoleScreenBufferInfo (GetStdHandle (STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
   #else
    winsize size {};

    if (ioctl (STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
   #endif

    // An unset or non-numeric COLUMNS reads as 0, and a negative one is raised to 0.
    return juce::jmax (0, juce::SystemStats::getEnvironmentVariable ("COLUMNS", {}).getIntValue());
}

void Console::keepRunningWhenOutputCloses()
{
   #if ! JUCE_WINDOWS
    std::signal (SIGPIPE, SIG_IGN);
   #endif
}

std::vector<std::string> Console::arguments (int argc, char* argv[])
{
   #if JUCE_WINDOWS
    int count = 0;

    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        std::vector<std::string> result;

        for (int i = 0; i < count; ++i)
            result.push_back (juce::String (wide[i]).toStdString());

        LocalFree (wide);
        return result;
    }
   #endif

    // Also reached on Windows when the wide command line could not be split.
    return std::vector<std::string> (argv, argv + argc);
}

Console::Utf8Output::Utf8Output()
{
   #if JUCE_WINDOWS
    previousCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP (CP_UTF8);
   #endif
}

Console::Utf8Output::~Utf8Output()
{
   #if JUCE_WINDOWS
    // A 0 means the code page could not be read, so there is nothing to put back.
    if (previousCodePage != 0)
        SetConsoleOutputCP (previousCodePage);
   #endif
}
