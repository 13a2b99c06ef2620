#!/usr/bin/env bash
# Builds Pelloran and starts it. With --demo, starts the simulated-device
# build instead, with a device that matches the sample image in examples/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/install-deps.sh"
mkdir -p "$root/build"
bash "$root/scripts/build.sh" "$root/build/release" -DPELLORAN_BUILD_TESTS=OFF -DPELLORAN_BUILD_BENCH=OFF

if [ -z "${DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
Pelloran is a desktop program and needs a display, but DISPLAY is not set.
On a machine without a screen, run it inside a virtual X server:
    xvfb-run -a -s '-screen 0 1024x768x24' bash scripts/start.sh
(xvfb-run comes with the xvfb package, which scripts/install-deps.sh installs.)
MSG
    exit 2
fi

bin="$root/build/release"
if [ "${1:-}" = "--demo" ]; then
    export PELLORAN_SIM_DEVICE="${PELLORAN_SIM_DEVICE:-Demo Synth}"
    export PELLORAN_SIM_REPLY_DELAY_MS="${PELLORAN_SIM_REPLY_DELAY_MS:-20}"
    echo "Simulated device: '$PELLORAN_SIM_DEVICE'. Browse to $root/examples/demo-firmware.bin and press Update."
    exec "$bin/tools/sim/PelloranSim_artefacts/Release/PelloranSim"
fi
exec "$bin/Pelloran_artefacts/Release/Pelloran"
