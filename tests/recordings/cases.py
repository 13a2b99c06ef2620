# SPDX-License-Identifier: GPL-3.0-or-later
"""The recorded sessions of this folder: how each was made (record.py) and what each
gives when it is replayed, in every front end."""

import os
from dataclasses import dataclass, field

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The image every recording updated: replayed with it, each packet is the one recorded.
IMAGE = os.path.join(ROOT, "examples", "demo-firmware.bin")
FOLDER = os.path.dirname(os.path.abspath(__file__))


@dataclass
class Case:
    file: str
    device: dict            # pelloran-virtual-device's options when it was recorded
    exit_code: int          # pelloran-cli's, recorded and replayed
    cause: str              # the JSON result's reason.cause; "" for success
    box: str                # the window program's result box
    slow: bool = False      # time-outs: seconds of silence, recorded and replayed

    @property
    def path(self):
        return os.path.join(FOLDER, self.file)


CASES = [
    Case("success.log", {}, 0, "", "Update succeed"),
    Case("refused-then-success.log", {"faults": "nak:data:3:1"}, 0, "", "Update succeed"),
    Case("retries-exhausted.log", {"faults": "nak:data:3:4"}, 5, "retries-exhausted", "Update error"),
    Case("silent-start.log", {"faults": "silent:start:*:4"}, 6, "silent", "Update timeout", slow=True),
    Case("silent-packet.log", {"faults": "silent:data:5:1"}, 0, "", "Update succeed", slow=True),
    Case("device-gone.log", {"faults": "vanish:data:8"}, 5, "device-gone", "Update error"),
    Case("clock-in-replies.log", {"clock_bpm": 120, "active_sensing": True, "reply_delay_ms": 20}, 0, "", "Update succeed"),
]
