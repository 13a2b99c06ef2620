#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Figures for pelloran-cli, printed, never pass/fail:
#  - inspect on a 256 MiB image against `sum -s` and `sha256sum` on the same file, one
#    after the other: inspect reads the checksum and the SHA-256 too (target <= 1.0);
#  - update against the simulated device replying at once, packet size 256, with the
#    progress line drawn on a pseudo-terminal against --quiet (target: within 5 %);
#  - a 1 MiB update with --log against without (target: within 10 %), and the
#    transcript's bytes per payload byte, with and without --log-bytes.
#   bench/cli-figures.sh <release-build-dir> [image-MiB] [update-MiB]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
PYTHONPATH="$root/tests" /usr/bin/python3 - "$build" "${2:-256}" "${3:-16}" <<'PY'
import os, statistics, subprocess, sys, time
from harness import project
from harness.cli import run_on_terminal

build, image_mib, update_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cli, cli_sim = project.program(build, project.CLI), project.program(build, project.CLI_SIM)
work = os.path.join(build, "bench-cli")
os.makedirs(work, exist_ok=True)


def make_image(name, mib, less=0):
    """A payload of that size (less some bytes), packed into an image by pelloran-cli."""
    payload, image = os.path.join(work, name + ".raw"), os.path.join(work, name + ".bin")
    size = mib * 1024 * 1024 - less
    if not os.path.exists(image) or os.path.getsize(image) != 48 + size:
        block = bytes((i * 131 + 7) & 0xFF for i in range(1 << 20))
        with open(payload, "wb") as f:
            for offset in range(0, size, len(block)):
                f.write(block[:size - offset])
        subprocess.run([cli, "--quiet", "pack", payload, image, "--devices", "Bench",
                        "--version", "1.0", "--force"], check=True)
        os.unlink(payload)
    return image


def wall(cmd, runs, env=None, terminal=False):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        if terminal:
            code, _, err = run_on_terminal(*cmd, env=env, timeout=600)
            if code != 0:
                raise RuntimeError(f"{cmd} failed: {err}")
        else:
            subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


image = make_image(f"inspect-{image_mib}MiB", image_mib)
subprocess.run(["cat", image], stdout=subprocess.DEVNULL, check=True)  # same page-cache state for both
ours, summed, hashed = wall([cli, "inspect", image], 7), wall(["sum", "-s", image], 7), wall(["sha256sum", image], 7)
print(f"inspect on a {image_mib} MiB image (median of 7): {ours:.3f} s; sum -s: {summed:.3f} s; "
      f"sha256sum: {hashed:.3f} s; ratio to both {ours / (summed + hashed):.2f} (target <= 1.0)")

# The largest image at this size that a 16-bit packet count can announce.
update = make_image(f"update-{update_mib}MiB", update_mib, less=256 if update_mib == 16 else 0)
env = {k: v for k, v in os.environ.items() if not k.startswith("PELLORAN_SIM_")}
env.update(PELLORAN_SIM_DEVICE="Bench", PELLORAN_SIM_PACKET_SIZE="256")
packets = (os.path.getsize(update) - 48 + 255) // 256
runs = 7
drawn, quiet = [], []
for _ in range(runs):  # interleaved, so that a busy moment hits both alike
    drawn.append(wall([cli_sim, "update", update], 1, env, terminal=True))
    quiet.append(wall([cli_sim, "--quiet", "update", update], 1, env))
a, b = statistics.median(drawn), statistics.median(quiet)
print(f"update of {packets} packets of 256 bytes (median of {runs}): progress line on a terminal {a:.3f} s "
      f"({packets / a:.0f} packets/s); --quiet {b:.3f} s ({packets / b:.0f} packets/s); "
      f"difference {100 * (a - b) / b:+.1f} % (target within 5 %)")

# The transcript: what it costs in time and in bytes.
logged = make_image("update-1MiB", 1)
payload_bytes = os.path.getsize(logged) - 48
log = os.path.join(work, "update.log")
with_log, without = [], []
for _ in range(runs):
    if os.path.exists(log):
        os.unlink(log)
    with_log.append(wall([cli_sim, "--quiet", "update", logged, "--log", log], 1, env))
    without.append(wall([cli_sim, "--quiet", "update", logged], 1, env))
a, b = statistics.median(with_log), statistics.median(without)
per_byte = os.path.getsize(log) / payload_bytes
os.unlink(log)
subprocess.run([cli_sim, "--quiet", "update", logged, "--log", log, "--log-bytes"], env=env, check=True)
whole = os.path.getsize(log) / payload_bytes
os.unlink(log)
print(f"update of 1 MiB (median of {runs}): --log {a:.3f} s, without {b:.3f} s, difference {100 * (a - b) / b:+.1f} % "
      f"(target within 10 %); transcript {per_byte:.2f} bytes per payload byte ({whole:.2f} with --log-bytes)")
PY
