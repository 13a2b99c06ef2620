#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command as root on Debian's own Linux kernel in an emulated machine (QEMU,
# no KVM needed), where the sound and USB gadget modules are loaded, so that a USB
# MIDI device can be made with the kernel's own gadget stack (dummy_hcd + f_midi):
#   scripts/kernel-vm.sh [--controllers N] [--udev] -- COMMAND [ARG...]
# The guest's root is this machine's own, read-only over 9p, under a layer in memory
# for writes: the command sees this folder, its build trees and every installed
# program at the same paths. It starts in the current folder with PELLORAN_*, CI and
# LANG passed on; its output is the guest's console; the script exits with its
# status. --controllers N: N USB controllers (default 3), so N devices at once;
# --udev: udev runs in the guest (what a browser needs to list MIDI devices), and
# the gadgets' own cards are hidden from the host's side as on a real machine.
# The kernel package is fetched with apt-get download and unpacked into
# build/kernel (or PELLORAN_KERNEL_DIR), never installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${PELLORAN_KERNEL_DIR:-$root/build/kernel}"

# The modules loaded in the guest before its root is mounted (from the initramfs),
# then after (from the unpacked package, which the guest sees over 9p).
early_modules=(virtio_pci 9pnet_virtio 9p overlay)
late_modules=(snd_seq snd_seq_midi snd_seq_dummy snd_usb_audio libcomposite usb_f_midi)

if [ "${1:-}" = "--in-guest" ]; then
    # The guest's second stage, on the real root: what every run needs, then the command.
    share="$2"; version="$3"; controllers="$4"; udev="$5"
    # Whatever fails here, the machine stops and the host learns why.
    trap 'echo "${status:-125}" >"$share/status"; sync; /bin/busybox poweroff -f' EXIT
    export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
    mount -t proc proc /proc
    mount -t sysfs sys /sys
    mount -t devtmpfs dev /dev 2>/dev/null || true
    mkdir -p /dev/pts /dev/shm
    mount -t devpts devpts /dev/pts
    for d in /dev/shm /tmp /run /var/tmp; do mount -t tmpfs tmpfs "$d"; done
    ip link set lo up
    modprobe -d "$cache/root" -S "$version" -a "${late_modules[@]}"
    modprobe -d "$cache/root" -S "$version" dummy_hcd num="$controllers" is_high_speed=0 is_super_speed=0
    mount -t configfs configfs /sys/kernel/config
    if [ "$udev" = 1 ]; then
        # Each gadget's own card is the device's side of its cable, which a real machine
        # never sees: it stays out of the sequencer and of udev's initialised sound cards,
        # so a browser lists what a user's would. (Chromium numbers a port even when it
        # cannot subscribe to it, as to a card the device process holds open, and then
        # sends every later port's messages nowhere.)
        mkdir -p /run/udev/rules.d
        cat >/run/udev/rules.d/79-pelloran-device-side.rules <<'RULES'
SUBSYSTEM=="sound", KERNEL=="card*", DEVPATH=="/devices/platform/dummy_udc.*", ENV{SOUND_INITIALIZED}=""
ACTION=="add", SUBSYSTEM=="snd_seq", DEVPATH!="/devices/platform/dummy_udc.*", RUN+="/bin/sh -c 'echo %k >/sys/bus/snd_seq/drivers/snd_seq_midi/bind'"
RULES
        echo 0 >/sys/bus/snd_seq/drivers_autoprobe
        /lib/systemd/systemd-udevd --daemon
        udevadm trigger --action=add
        udevadm settle
    fi
    status=0
    (cd "$(cat "$share/cwd")" && exec bash "$share/command" </dev/null) || status=$?
    exit
fi

controllers=3
udev=0
while [ $# -gt 0 ]; do
    case "$1" in
        --controllers) controllers="$2"; shift 2 ;;
        --udev) udev=1; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '3,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "scripts/kernel-vm.sh: unknown option $1 (the command goes after --)" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "scripts/kernel-vm.sh: no command after --" >&2; exit 2; }

# (no_timer_check: on a busy machine the emulated timer can look broken to the boot check.)
# The kernel: the package linux-image-amd64 depends on, unpacked once.
if ! compgen -G "$cache/root/boot/vmlinuz-*" >/dev/null; then
    rm -rf "$cache/root" && mkdir -p "$cache/root"
    package="$(apt-cache depends linux-image-amd64 | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')"
    # Package lists older than the archive name a version no longer there: refresh once.
    (cd "$cache" && rm -f ./*.deb && { apt-get download -q "$package" || { apt-get update -qq && apt-get download -q "$package"; }; })
    dpkg-deb -x "$cache"/"$package"_*.deb "$cache/root"
    rm -f "$cache"/*.deb
    version="$(basename "$(compgen -G "$cache/root/lib/modules/*")")"
    depmod -b "$cache/root" "$version"
fi
version="$(basename "$(compgen -G "$cache/root/lib/modules/*")")"

# The first stage: busybox, the modules that reach the root, and an init that mounts it.
work="$(mktemp -d "${TMPDIR:-/tmp}/pelloran-kernel-XXXXXX")"
trap 'rm -rf "$work"' EXIT
initramfs="$work/initramfs"
mkdir -p "$initramfs"/{bin,dev,proc,sys,lower,layer,root,share,modules}
cp /bin/busybox "$initramfs/bin/busybox"
for module in "${early_modules[@]}"; do
    modprobe -d "$cache/root" -S "$version" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'
done | awk '!seen[$0]++' | while read -r file; do
    cp "$file" "$initramfs/modules/"
    echo "$(basename "$file")" >>"$initramfs/modules/order"
done
cat >"$initramfs/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for m in \$(cat /modules/order); do insmod /modules/\$m; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose host /lower
mount -t tmpfs -o mode=0755 layer /layer
mkdir /layer/upper /layer/work
mount -t overlay -o lowerdir=/lower,upperdir=/layer/upper,workdir=/layer/work overlay /root
mkdir -p /root/pelloran-share
mount -t 9p -o trans=virtio,version=9p2000.L share /root/pelloran-share
umount /proc /dev
exec switch_root /root /bin/bash $root/scripts/kernel-vm.sh --in-guest /pelloran-share $version $controllers $udev
EOF
chmod +x "$initramfs/init"
(cd "$initramfs" && find . | /bin/busybox cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initramfs.gz"

# The command as the guest runs it: this folder, the variables that steer the tests.
mkdir -p "$work/share"
pwd >"$work/share/cwd"
{
    env | awk -F= '$1 ~ /^(PELLORAN_[A-Z_]*|CI|LANG)$/ { print $1 }' | while read -r name; do
        printf 'export %s=%q\n' "$name" "${!name}"
    done
    printf 'exec'; printf ' %q' "$@"; printf '\n'
} >"$work/share/command"

# A guest that never ends is stopped after PELLORAN_KERNEL_TIMEOUT seconds (default 30 minutes).
timeout "${PELLORAN_KERNEL_TIMEOUT:-1800}" qemu-system-x86_64 -machine q35 -cpu max,-smap -smp 2 -m 3072 \
    -kernel "$cache/root/boot/vmlinuz-$version" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 no_timer_check" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$work/share,mount_tag=share,security_model=none" \
    -display none -monitor none -serial stdio -no-reboot </dev/null || true

[ -f "$work/share/status" ] || { echo "scripts/kernel-vm.sh: the guest stopped before the command ended" >&2; exit 125; }
exit "$(cat "$work/share/status")"
