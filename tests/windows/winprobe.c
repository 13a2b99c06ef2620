// SPDX-License-Identifier: GPL-3.0-or-later
/* Looks at a top-level window from inside Wine, where the Windows view of it
   (client area, styles, class icon) is known exactly; X11 only sees the
   frame that Wine draws around it.

     winprobe info <title>    prints key=value lines about the window
     winprobe close <title>   presses its close button (SC_CLOSE)

   Exit status 2 when no window has that title. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static HWND findByTitle (const char* title)
{
    return FindWindowA (NULL, title);
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: winprobe info|close <title>\n");
        return 1;
    }

    HWND window = findByTitle (argv[2]);
    if (window == NULL)
        return 2;

    if (strcmp (argv[1], "close") == 0)
        return PostMessageA (window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;

    RECT client;
    GetClientRect (window, &client);
    POINT origin = { 0, 0 };
    ClientToScreen (window, &origin);
    LONG style = GetWindowLongA (window, GWL_STYLE);
    DWORD pid = 0;
    GetWindowThreadProcessId (window, &pid);

    printf ("client_width=%ld\n", client.right - client.left);
    printf ("client_height=%ld\n", client.bottom - client.top);
    printf ("client_x=%ld\n", origin.x);
    printf ("client_y=%ld\n", origin.y);
    printf ("caption=%d\n", (style & WS_CAPTION) == WS_CAPTION);
    printf ("sysmenu=%d\n", (style & WS_SYSMENU) != 0);
    printf ("minimizebox=%d\n", (style & WS_MINIMIZEBOX) != 0);
    printf ("maximizebox=%d\n", (style & WS_MAXIMIZEBOX) != 0);
    printf ("thickframe=%d\n", (style & WS_THICKFRAME) != 0);
    printf ("visible=%d\n", IsWindowVisible (window) != 0);

    // Where a click lands on the close button, asked of the window itself.
    RECT frame;
    GetWindowRect (window, &frame);
    const LONG row = (frame.top + origin.y) / 2;
    LONG first = -1, last = -1;
    for (LONG x = frame.left; x < frame.right; ++x)
    {
        DWORD_PTR hit = 0;
        // A busy or hung window must not hang the probe.
        if (! SendMessageTimeoutA (window, WM_NCHITTEST, 0, MAKELPARAM (x, row),
                                   SMTO_ABORTIFHUNG, 2000, &hit))
            break;
        if (hit == HTCLOSE)
        {
            if (first < 0) first = x;
            last = x;
        }
    }
    if (first >= 0)
    {
        printf ("close_button_x=%ld\n", (first + last) / 2);
        printf ("close_button_y=%ld\n", row);
    }
    return 0;
}
