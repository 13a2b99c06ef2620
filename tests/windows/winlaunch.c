// SPDX-License-Identifier: GPL-3.0-or-later
/* Starts a program as a command prompt would and keeps what it prints.

     winlaunch console <result-file> <program> [arguments...]
         the program shares a console of winlaunch's own, as when started
         from a command prompt without redirection; afterwards the console's
         lines, as shown, go into the result file
     winlaunch pipe <result-file> <program> [arguments...]
         the program's standard output and error go into a pipe, as with
         'program | more'; what came through it goes into the result file
     winlaunch redirected <program> [arguments...]
         the program is handed winlaunch's own standard input, output and
         error, as with 'program <in >out 2>err'

   Waits for the program to end; the exit status is the program's, as Windows
   reports it to the program that started it (GetExitCodeProcess). */
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* The command line after the first 'skip' arguments, as the system gave it. */
static const char* commandLineAfter (int skip)
{
    const char* p = GetCommandLineA();
    for (int i = 0; i < skip; ++i)
    {
        while (*p == ' ') ++p;
        int quoted = 0;
        while (*p && (quoted || *p != ' '))
            quoted ^= *p++ == '"';
    }
    while (*p == ' ') ++p;
    return p;
}

static DWORD runAndWait (char* commandLine, STARTUPINFOA* startup, BOOL inheritHandles, DWORD flags)
{
    PROCESS_INFORMATION process;
    if (! CreateProcessA (NULL, commandLine, NULL, NULL, inheritHandles, flags, NULL, NULL, startup, &process))
    {
        fprintf (stderr, "winlaunch: cannot start %s (%lu)\n", commandLine, GetLastError());
        return 100;
    }
    CloseHandle (process.hThread);
    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess (process.hProcess, &code);
    CloseHandle (process.hProcess);
    return code;
}

static void writeConsoleLines (FILE* result)
{
    HANDLE console = CreateFileA ("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  NULL, OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || ! GetConsoleScreenBufferInfo (console, &info))
        return;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row)
    {
        char line[1024];
        DWORD length = 0;
        COORD start = { 0, row };
        ReadConsoleOutputCharacterA (console, line, info.dwSize.X < 1024 ? info.dwSize.X : 1024, start, &length);
        while (length > 0 && line[length - 1] == ' ')
            --length;
        if (row < info.dwCursorPosition.Y || length > 0)
            fprintf (result, "%.*s\n", (int) length, line);
    }
    CloseHandle (console);
}

/* The program gets the three standard handles winlaunch was given, inheritable. */
static DWORD runRedirected (void)
{
    char program[4096];
    snprintf (program, sizeof program, "%s", commandLineAfter (2));
    STARTUPINFOA startup = { sizeof startup };
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle (STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle (STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle (STD_ERROR_HANDLE);
    HANDLE handed[] = { startup.hStdInput, startup.hStdOutput, startup.hStdError };
    for (int i = 0; i < 3; ++i)
        SetHandleInformation (handed[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return runAndWait (program, &startup, TRUE, 0);
}

int main (int argc, char** argv)
{
    if (argc >= 3 && strcmp (argv[1], "redirected") == 0)
        return (int) runRedirected();

    if (argc < 4 || (strcmp (argv[1], "console") != 0 && strcmp (argv[1], "pipe") != 0
                     && strcmp (argv[1], "in-console") != 0))
    {
        fprintf (stderr, "usage: winlaunch console|pipe <result-file> <program> [arguments...]\n"
                         "       winlaunch redirected <program> [arguments...]\n");
        return 100;
    }

    char program[4096];
    snprintf (program, sizeof program, "%s", commandLineAfter (3));
    STARTUPINFOA startup = { sizeof startup };

    if (strcmp (argv[1], "console") == 0)
    {
        // Again, in a console of its own that has no window on the screen.
        char again[8192];
        snprintf (again, sizeof again, "\"%s\" in-console \"%s\" %s", argv[0], argv[2], program);
        return (int) runAndWait (again, &startup, FALSE, CREATE_NO_WINDOW);
    }

    FILE* result = fopen (argv[2], "wb");
    if (result == NULL)
        return 100;

    DWORD code;
    if (strcmp (argv[1], "in-console") == 0)
    {
        // Nothing handed over: the program finds the console by itself.
        code = runAndWait (program, &startup, FALSE, 0);
        writeConsoleLines (result);
    }
    else
    {
        SECURITY_ATTRIBUTES inheritable = { sizeof inheritable, NULL, TRUE };
        HANDLE readEnd, writeEnd;
        if (! CreatePipe (&readEnd, &writeEnd, &inheritable, 0))
            return 100;
        SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = NULL;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;

        PROCESS_INFORMATION process;
        if (! CreateProcessA (NULL, program, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process))
            return 100;
        CloseHandle (process.hThread);
        CloseHandle (writeEnd);

        // Drained while the program runs, so a full pipe never stops it.
        char buffer[4096];
        DWORD got;
        while (ReadFile (readEnd, buffer, sizeof buffer, &got, NULL) && got > 0)
            fwrite (buffer, 1, got, result);
        WaitForSingleObject (process.hProcess, INFINITE);
        code = 1;
        GetExitCodeProcess (process.hProcess, &code);
        CloseHandle (process.hProcess);
    }
    fclose (result);
    return (int) code;
}
