#!/usr/bin/env bash
# The main job: builds a demo health profile and runs the suite's programs on it, writing
# what they show into demo-output/. Each step runs when its program has been built.
set -euo pipefail
build=${1:-build/release}
bin="$build/bin"
out="$(pwd)/demo-output"
rm -rf "$out"
mkdir -p "$out"
export ZOVIDA_HEALTH_PROFILE="$out/health-profile"
export XDG_CONFIG_HOME="$out/config"
export XDG_DATA_HOME="$out/data"
export XDG_RUNTIME_DIR="$out/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
ran=0

if [ -x "$bin/health-demo-data" ]; then
  echo "== demo health profile (a year of data): $ZOVIDA_HEALTH_PROFILE"
  "$bin/health-demo-data" --profile "$ZOVIDA_HEALTH_PROFILE" --days 365 --seed 1
  ran=1
fi

# The demo's installed apps (the application registry: a desktop entry, and a bundle folder with
# the app's reasons for asking and its icon); CycleCare wrote data and was removed since.
for app in "com.example.runtracker RunTracker 0x2e86de" "com.example.foodlog FoodLog 0x27ae60" \
  "com.example.smartscale SmartScale 0x8e44ad" "com.example.clinicportal ClinicPortal 0xc0392b" "com.example.carenotes CareNotes 0x16a085"; do
  set -- $app
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/zovida/applications/$1"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "$2" >"$XDG_DATA_HOME/applications/$1.desktop"
  cat >"$XDG_DATA_HOME/zovida/applications/$1/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>QSHealthShareUsageDescription</key><string>$2 reads your health data to show your progress.</string>
<key>QSHealthUpdateUsageDescription</key><string>$2 saves what it measures to your health data.</string>
</dict></plist>
PLIST
  python3 -c 'import struct, sys, zlib
c = int(sys.argv[2], 16); rgb = bytes([c >> 16, (c >> 8) & 255, c & 255]); n = 29
rows = b"".join(b"\0" + rgb * n for _ in range(n))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 2, 0, 0, 0))
  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))' "$XDG_DATA_HOME/zovida/applications/$1/icon.png" "$3"
done

if [ -x "$bin/Zovida" ]; then
  echo "== Zovida, headless: screenshots of each tab"
  mkdir -p "$out/screenshots"
  "$bin/Zovida" --headless --script tools/demo-script.txt --screenshots "$out/screenshots"
  echo "== Zovida -KZViewDemo, headless: the view-demo mode"
  "$bin/Zovida" -KZViewDemo --headless --script tools/view-demo-script.txt --screenshots "$out/screenshots"
  find "$out/screenshots" -name '*.png' | sort
  ran=1
fi

if [ -x "$bin/settings-host" ] && [ -f "$build/plugins/Ombrell.bundle/Ombrell.so" ]; then
  echo "== settings-host with the Ombrell plug-in, headless: the apps and one app's access"
  mkdir -p "$out/screenshots"
  "$bin/settings-host" --plugin "$build/plugins/Ombrell.bundle" --headless --script tools/settings-demo-script.txt \
    --screenshots "$out/screenshots"
  ls "$out/screenshots"/settings-*.png
  ran=1
fi

if [ -x "$bin/report-host" ] && [ -x "$bin/Calvesta" ]; then
  echo "== Calvesta under the report host"
  "$bin/report-host" --extension "$bin/Calvesta" --output "$out/diagnostics"
  find "$out/diagnostics" -type f | sort
  ran=1
fi

if [ "$ran" -eq 0 ]; then
  echo "nothing to demonstrate yet: no program of the suite has been built"
fi
