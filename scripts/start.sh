#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Pelloran and starts it. With --demo, starts the simulated-device
# build instead, with a device that matches the sample image in examples/.
# With --replay TRANSCRIPT, the simulated-device build with the device of a
# pelloran-cli --log transcript, replayed at its recorded speed.
# With --web [PORT], builds the web page and serves it on localhost (a secure
# context, as Web MIDI needs), port 8000 unless given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# First, so that xvfb-run is there for the advice below.
bash "$root/scripts/install-deps.sh"

if [ "${1:-}" = "--web" ]; then
    port="${2:-8000}"
    bash "$root/scripts/build-web.sh" "$root/build/web"
    echo "Pelloran's page: http://localhost:$port/  (also as one file: $root/build/web/pelloran-web.html)"
    exec /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$root/build/web/site" "$port"
fi

if [ -z "${DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
Pelloran is a desktop program and needs a display, but DISPLAY is not set.
On a machine without a screen, run it inside a virtual X server:
    xvfb-run -a -s '-screen 0 1024x768x24' bash scripts/start.sh [--demo]
and look at it with a VNC viewer or screenshots, or run it on a desktop.
MSG
    exit 2
fi

mkdir -p "$root/build"
bash "$root/scripts/build.sh" "$root/build/release"

bin="$root/build/release"
if [ "${1:-}" = "--replay" ]; then
    [ -n "${2:-}" ] || { echo "scripts/start.sh: --replay needs the transcript's file" >&2; exit 2; }
    PELLORAN_SIM_REPLAY="$(realpath -- "$2")"
    export PELLORAN_SIM_REPLAY PELLORAN_SIM_REPLAY_SPEED="${PELLORAN_SIM_REPLAY_SPEED:-1}"
    echo "Recorded device of $PELLORAN_SIM_REPLAY. Browse to the image it was recorded with and press Update."
    exec "$bin/tools/sim/PelloranSim_artefacts/Release/PelloranSim"
fi
if [ "${1:-}" = "--demo" ]; then
    export PELLORAN_SIM_DEVICE="${PELLORAN_SIM_DEVICE:-Demo Synth}"
    export PELLORAN_SIM_REPLY_DELAY_MS="${PELLORAN_SIM_REPLY_DELAY_MS:-100}"
    echo "Simulated device: '$PELLORAN_SIM_DEVICE'. Browse to $root/examples/demo-firmware.bin and press Update."
    exec "$bin/tools/sim/PelloranSim_artefacts/Release/PelloranSim"
fi
exec "$bin/Pelloran_artefacts/Release/Pelloran"
