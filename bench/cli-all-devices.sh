#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# update --all to four simulated devices against one, printed, never pass/fail (target:
# four in no more than 1.15 times the time of one). Each device answers each message
# after a delay, as a real one takes time; the image is 64 KiB in packets of 256 bytes.
#   bench/cli-all-devices.sh <release-build-dir> [reply-delay-ms] [runs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
PYTHONPATH="$root/tests" /usr/bin/python3 - "$build" "${2:-2}" "${3:-5}" <<'PY'
import os, statistics, subprocess, sys, tempfile, time
from harness import project
from harness.firmware import make_image

build, delay_ms, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
cli_sim = project.program(build, project.CLI_SIM)
work = tempfile.mkdtemp(prefix="bench-all-", dir=build)
image = os.path.join(work, "image.bin")
with open(image, "wb") as f:
    f.write(make_image("Bench", 1, 0, bytes((i * 131 + 7) & 0xFF for i in range(64 * 1024))))


def wall(count):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PELLORAN_SIM_")}
    env.update(PELLORAN_SIM_DEVICE="Bench", PELLORAN_SIM_PACKET_SIZE="256", PELLORAN_SIM_REPLY_DELAY_MS=delay_ms,
               PELLORAN_SIM_COUNT=str(count))
    start = time.perf_counter()
    subprocess.run([cli_sim, "--quiet", "update", image, "--all"], env=env, check=True)
    return time.perf_counter() - start


one, four = [], []
for _ in range(runs):  # interleaved, so that a busy moment hits both alike
    one.append(wall(1))
    four.append(wall(4))
a, b = statistics.median(one), statistics.median(four)
print(f"update --all of 256 packets, replies after {delay_ms} ms (median of {runs}): one device {a:.3f} s, "
      f"four devices {b:.3f} s; ratio {b / a:.2f} (target <= 1.15)")
PY
