# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page under test: served from its build folder on localhost, and
opened in a headless Chromium that tests/web/browser.mjs drives with
playwright-core, a new empty profile each time."""

import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading

from harness import project

DRIVER = os.path.join(project.SOURCE_DIR, "tests", "web", "browser.mjs")
# Long enough for a loaded two-core machine; every wait ends as soon as its condition holds.
PATIENCE_MS = 60_000
MIDI_PERMISSIONS = ["midi", "midi-sysex"]


class Site:
    """A folder served on 127.0.0.1 at a free port; http://localhost is a secure context."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.origin = f"http://localhost:{self.server.server_address[1]}"
        self.url = self.origin + "/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class BrowserError(RuntimeError):
    pass


class Browser:
    """One headless Chromium with one page; timeout_ms: how long an action or a navigation
    may take (a page under emulation needs minutes), Playwright's 30 s if not given;
    args: Chromium's own options beside the driver's; viewport None: the window's own size, not
    an emulated one."""

    def __init__(self, locale="en-US", viewport=(1024, 700), env=None, timeout_ms=None, args=()):
        self.profile = tempfile.mkdtemp(prefix="pelloran-chromium-")
        self.process = subprocess.Popen(
            ["node", DRIVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            cwd=os.path.dirname(DRIVER))
        self.next_id = 0
        self.version = self.call("launch", profile=self.profile, locale=locale,
                                 viewport=viewport and {"width": viewport[0], "height": viewport[1]}, env=env or {},
                                 timeout=timeout_ms, args=list(args))

    def call(self, op, **arguments):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": self.next_id, "op": op, **arguments}) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise BrowserError(f"the browser driver ended during '{op}'")
        answer = json.loads(line)
        if "error" in answer:
            raise BrowserError(answer["error"])
        return answer["value"]

    def grant_midi(self, origin):
        self.call("grant", permissions=MIDI_PERMISSIONS, origin=origin)

    def before_scripts(self, script):
        """Runs the script in every document the page loads, before the document's own."""
        self.call("addInitScript", script=script)

    def goto(self, url):
        self.call("goto", url=url)

    def evaluate(self, expression):
        return self.call("evaluate", expression=expression)

    def wait_for(self, expression, timeout_ms=PATIENCE_MS):
        """Waits until the expression is truthy in the page; returns its value."""
        return self.call("waitFor", expression=expression, timeout=timeout_ms)

    def text(self, selector):
        return self.evaluate(f"document.querySelector({json.dumps(selector)}).textContent")

    def wait_for_text(self, selector, text, timeout_ms=PATIENCE_MS):
        return self.wait_for(f"document.querySelector({json.dumps(selector)}).textContent === {json.dumps(text)}",
                             timeout_ms)

    def click(self, selector):
        self.call("click", selector=selector)

    def choose(self, name, data):
        """Chooses a file with the page's picker."""
        self.choose_files([(name, data)])

    def choose_files(self, files):
        """Chooses files ([(name, bytes)]) together with the page's picker."""
        self.call("setFiles", selector="#file-input",
                  files=[{"name": name, "base64": base64.b64encode(data).decode("ascii")} for name, data in files])

    def drop(self, files):
        """Drops files ([(name, bytes)]) on the page as a file manager does."""
        payload = json.dumps([[name, base64.b64encode(data).decode("ascii")] for name, data in files])
        self.evaluate(f"""(() => {{
            const transfer = new DataTransfer();
            for (const [name, data] of {payload}) {{
                const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
                transfer.items.add(new File([bytes], name));
            }}
            for (const type of ["dragenter", "dragover", "drop"]) {{
                document.body.dispatchEvent(new DragEvent(type, {{ dataTransfer: transfer, bubbles: true, cancelable: true }}));
            }}
        }})()""")

    def set_viewport(self, width, height):
        self.call("setViewport", viewport={"width": width, "height": height})

    def screenshot(self, path):
        self.call("screenshot", path=path)
        return path

    def open_tab(self, url):
        """Opens url in another tab of this browser, which the calls then go to; its number."""
        return self.call("openTab", url=url)

    def close_tab(self):
        """Closes the tab the calls go to without asking (its beforeunload not run)."""
        self.call("closeTab")

    def use_tab(self, index):
        """Sends the calls to tab `index` (0: the first)."""
        self.call("useTab", index=index)

    def press(self, key):
        """A key pressed on the keyboard, where the focus is."""
        self.call("press", key=key)

    def reload_confirmed(self):
        """Reloads as a user who confirms leaving; the dialogs the browser raised, by type."""
        return self.call("reloadConfirmed")

    def reopen(self, url):
        """Closes the tab without asking and opens the page again in a new one."""
        self.call("reopen", url=url)

    def accessibility_violations(self):
        """axe-core's violations (WCAG 2.1 A and AA, best practice) on the page as it stands."""
        return self.call("axe")

    def close_page(self):
        """Closes the tab as a user would; the dialogs the browser raised, by type."""
        return self.call("closePage")

    def page_errors(self):
        return self.call("errors")

    def close(self):
        try:
            self.call("close")
        except (BrowserError, BrokenPipeError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def assert_accessible(browser, state):
    """No axe-core violation, WCAG 2.1 A and AA and best practice, in this state."""
    violations = browser.accessibility_violations()
    assert violations == [], f"{state}: {violations}"
