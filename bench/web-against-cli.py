#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One update from the web page against the same update from pelloran-cli,
on the same emulated MIDI link, device and image: prints the times and their
ratio (target: the page within 1.05 x the command line). A figure, never a test.

    PYTHONPATH=tests bench/web-against-cli.py RELEASE_BUILD_DIR WEB_BUILD_DIR [RUNS [LINK]]

LINK is the emulated link's kind: din (the default, MIDI's 31250 baud), usb or none.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from harness import project
from harness.browser import Browser, Site
from harness.firmware import make_image
from harness.virtual_midi import VirtualDevice, VirtualSequencer

DEVICE = "WB-2"
PAYLOAD = bytes((i * 13 + 5) & 0xFF for i in range(6000))

# The time from the click on Update to the result box, taken in the page.
TIMING = """
    window.updateTimes = [];
    document.addEventListener('click', (event) => {
        if (event.target.id === 'update') window.updateStarted = performance.now();
    }, true);
    const showModal = HTMLDialogElement.prototype.showModal;
    HTMLDialogElement.prototype.showModal = function () {
        window.updateTimes.push([performance.now() - window.updateStarted, this.querySelector('p').textContent]);
        return showModal.call(this);
    };
"""


def main():
    build, web = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    link = sys.argv[4] if len(sys.argv) > 4 else "din"
    folder = tempfile.mkdtemp(prefix="pelloran-web-bench-")
    image = os.path.join(folder, "wb2.bin")
    data = make_image(DEVICE, 1, 3, PAYLOAD)
    with open(image, "wb") as f:
        f.write(data)

    sequencer = VirtualSequencer(build)
    device = VirtualDevice(sequencer, DEVICE, port_name=DEVICE + " MIDI", link=link, packet_size=256)
    site = Site(os.path.join(web, "site"))
    browser = None
    try:
        browser = Browser(env=sequencer.env({}))
        browser.grant_midi(site.origin)
        browser.before_scripts(TIMING)
        browser.goto(site.url)
        browser.choose("wb2.bin", data)
        browser.wait_for("!document.getElementById('update').disabled")
        # Alternated, so that a change in the machine's load falls on both alike.
        cli_times, page_times = [], []
        for run in range(runs):
            began = time.monotonic()
            done = subprocess.run([project.program(build, project.CLI), "--quiet", "update", image],
                                  env=sequencer.env(), stdin=subprocess.DEVNULL)
            cli_times.append(time.monotonic() - began)
            if done.returncode != 0:
                print(f"pelloran-cli update ended with exit code {done.returncode}: no figure")
                return

            browser.click("#update")
            browser.wait_for(f"window.updateTimes.length > {run}", 120_000)
            seconds, result = browser.evaluate(f"window.updateTimes[{run}]")
            if result != "Update succeed":
                print(f"the page's update ended in '{result}': no figure")
                return
            page_times.append(seconds / 1000)
            browser.click("#result button")
            browser.wait_for("!document.getElementById('result').open")
    finally:
        if browser is not None:
            browser.close()
        site.close()
        device.stop()
        sequencer.close()

    print("  each run, cli:", " ".join(f"{t:.3f}" for t in cli_times), " page:", " ".join(f"{t:.3f}" for t in page_times))
    cli, page = statistics.median(cli_times), statistics.median(page_times)
    print(f"update of {len(PAYLOAD)} payload bytes in packets of 256 over an emulated link '{link}', median of {runs}:")
    print(f"  pelloran-cli  {cli:7.3f} s   (process start to exit)")
    print(f"  web page      {page:7.3f} s   (click on Update to the result)")
    print(f"  page / cli    {page / cli:7.3f}   (target: 1.05 or less)")


if __name__ == "__main__":
    main()
