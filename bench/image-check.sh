#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the image validity test on a 256 MiB image against `sum -s` on the same
# file, in the same run, and `pelloran-cli inspect` (one pass: checksum, SHA-256 and,
# signed, the signature's BLAKE2b-512) against `sha256sum` alone; prints wall time and
# peak memory of each.
#   bench/image-check.sh <release-build-dir> [size-in-MiB]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
mib="${2:-256}"
image="$build/bench-image-${mib}MiB.bin"

if [ ! -f "$image" ]; then
    # The image writer of the tests, fed a block at a time.
    PYTHONPATH="$root/tests" /usr/bin/python3 - "$image" "$mib" <<'PY'
import sys
from harness.firmware import image_header
path, mib = sys.argv[1], int(sys.argv[2])
size = mib * 1024 * 1024
block = bytes((i * 131 + 7) & 0xFF for i in range(1 << 20))
checksum = (sum(block) * (size // len(block))) & 0xFF
with open(path, "wb") as f:
    f.write(image_header("Bench", 1, 0, size, checksum))
    for _ in range(size // len(block)):
        f.write(block)
PY
fi

# A signed copy, by a key made for the run (the signature is minisign's default form).
keys="$(mktemp -d)"
trap 'rm -rf "$keys"' EXIT
signed="$keys/signed.bin"
ln -s "$image" "$signed"
minisign -G -W -p "$keys/bench.pub" -s "$keys/bench.key" >/dev/null
minisign -S -s "$keys/bench.key" -m "$signed" -t "bench" >/dev/null

cat "$image" >/dev/null # same page-cache state for both
/usr/bin/python3 - "$build/bench/pelloran_image_check" "$image" "$mib" \
    "$build/Pelloran_artefacts/Release/pelloran-cli" "$signed" "$keys/bench.pub" <<'PY'
import statistics, subprocess, sys, time
checker, image, mib, cli, signed, key = sys.argv[1:7]

def wall(cmd, runs=7):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return statistics.median(times)

def peak_kib(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *cmd], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr.split()
    return int(out[-1])

ours, theirs = [checker, image], ["sum", "-s", image]
a, b = wall(ours), wall(theirs)
print(f"image: {mib} MiB (median of 7 runs)")
print(f"isFirmwareValid: {a:.3f} s, peak {peak_kib(ours)} KiB")
print(f"sum -s:          {b:.3f} s, peak {peak_kib(theirs)} KiB")
print(f"wall-time ratio: {a / b:.2f} (target <= 1.0)")

inspect, signed_inspect, sha = [cli, "inspect", image], [cli, "inspect", signed, "--trusted-key", key], ["sha256sum", image]
subprocess.run(signed_inspect, stdout=subprocess.DEVNULL, check=True)  # the signature is good: exit 0
c, d, e = wall(inspect), wall(signed_inspect), wall(sha)
print(f"pelloran-cli inspect:         {c:.3f} s, peak {peak_kib(inspect)} KiB")
print(f"pelloran-cli inspect, signed: {d:.3f} s, peak {peak_kib(signed_inspect)} KiB")
print(f"sha256sum:                    {e:.3f} s, peak {peak_kib(sha)} KiB")
print(f"wall-time ratio inspect / sha256sum: {c / e:.2f}, signed {d / e:.2f} (target <= 1.1)")
PY
