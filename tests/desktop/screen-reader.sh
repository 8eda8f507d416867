#!/bin/bash
# A desktop with a screen reader, for one test: screen-reader.sh DIR, run inside dbus-run-session
# as the listening user. An X server on a display of its own, the accessibility bus with the
# screen reader's switch on, speech-dispatcher speaking through espeak-ng into a silent sound
# device, and Orca writing each line it says to DIR/orca.log. DIR/environment holds what a program
# needs to join this desktop once it is up; everything ends when the standard input closes.
set -u
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
export XDG_RUNTIME_DIR=$dir/run LANG=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
children=()
trap 'kill "${children[@]}" 2>/dev/null' EXIT
# Each wait is for something this script started, which ends it when that has died.
await() { local pid=$1; shift; until "$@"; do kill -0 "$pid" 2>/dev/null || exit 1; sleep 0.05; done; }

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
children+=($!)
await "$!" test -s "$dir/display"
export DISPLAY=:$(head -n 1 "$dir/display")

# The accessibility bus starts on the first call to it; the switches are the ones a screen reader
# turns on as it starts, which make the toolkits join the bus.
bus_on() {
  for switch in IsEnabled ScreenReaderEnabled; do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status "string:$switch" variant:boolean:true >/dev/null 2>&1 || return 1
  done
}
await "$$" bus_on

# speech-dispatcher with the system's settings, espeak-ng speaking into ALSA's null device.
mkdir -p "$dir/speech/log"
cp -r /etc/speech-dispatcher/. "$dir/speech/conf"
sed -i 's/^#* *AudioOutputMethod .*/AudioOutputMethod "alsa"/; s/^#* *DefaultModule .*/DefaultModule espeak-ng/' \
  "$dir/speech/conf/speechd.conf"
printf '</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n' >"$dir/speech/asound.conf"
export ALSA_CONFIG_PATH=$dir/speech/asound.conf
speech-dispatcher -s -t 0 -C "$dir/speech/conf" -L "$dir/speech/log" >"$dir/speech/out" 2>&1 &
children+=($!)
await "$!" test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"

mkdir -p "$dir/orca"
/usr/bin/python3 "$here/orca-lines.py" -u "$dir/orca" --debug-file="$dir/orca.log" >"$dir/orca.out" 2>&1 &
children+=($!)

{
  echo "DISPLAY=$DISPLAY"
  echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
} >"$dir/environment.part"
mv "$dir/environment.part" "$dir/environment"
cat >/dev/null
