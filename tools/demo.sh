#!/usr/bin/env bash
# The main job: builds a demo health profile and runs the suite's programs on it, writing
# what they show into demo-output/. Each step runs when its program has been built.
set -euo pipefail
build=${1:-build/release}
bin="$build/bin"
# The profile, settings, apps and locale of the demo (README: open them in the window).
source "$(dirname "${BASH_SOURCE[0]}")/demo-env.sh"
out=$demo_output
rm -rf "$out"
mkdir -p "$out"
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

# The person's own contact card (the profile's picture and name, a birthday to propose).
mkdir -p "$XDG_DATA_HOME/zovida"
printf 'BEGIN:VCARD\nVERSION:3.0\nN:Morgan;Alex;;;\nFN:Alex Morgan\nBDAY:1988-05-14\nTEL:+44 20 7946 0958\nEND:VCARD\n' >"$XDG_DATA_HOME/zovida/me.vcf"

if [ -x "$bin/Zovida" ]; then
  # A clinical document of the demo's own making, which the script imports (its file URL is
  # put into the script for @DEMO_OUTPUT@).
  mkdir -p "$out/import"
  cat >"$out/import/record.xml" <<'CDA'
<?xml version="1.0" encoding="UTF-8"?>
<ClinicalDocument xmlns="urn:hl7-org:v3">
  <typeId root="2.16.840.1.113883.1.3" extension="POCD_HD000040"/>
  <templateId root="2.16.840.1.113883.10.20.22.1.1"/>
  <id root="7f0c2a4e-5b1d-4c39-9a57-1d2e3f4a5b6c"/>
  <code code="34133-9" codeSystem="2.16.840.1.113883.6.1" codeSystemName="LOINC"/>
  <title>Cardiology Consultation</title>
  <effectiveTime value="20261218143000+0000"/>
  <confidentialityCode code="N" codeSystem="2.16.840.1.113883.5.25"/>
  <recordTarget><patientRole><id extension="943 476 5919" root="2.16.840.1.113883.2.1.4.1"/>
    <patient><name><given>Alex</given><family>Morgan</family></name>
      <administrativeGenderCode code="F" codeSystem="2.16.840.1.113883.5.1"/><birthTime value="19880514"/></patient>
  </patientRole></recordTarget>
  <author><time value="20261218143000+0000"/><assignedAuthor><id root="2.16.840.1.113883.4.6"/>
    <assignedPerson><name><prefix>Dr</prefix><given>Nadia</given><family>Hassan</family></name></assignedPerson></assignedAuthor></author>
  <custodian><assignedCustodian><representedCustodianOrganization><id root="2.16.840.1.113883.19.5"/>
    <name>Harbourside Heart Centre</name></representedCustodianOrganization></assignedCustodian></custodian>
  <component><structuredBody>
    <component><section><title>Reason for Referral</title><text><paragraph>Palpitations after exercise for three weeks.</paragraph></text></section></component>
    <component><section><title>Findings</title><text><table border="1"><thead><tr><th>Test</th><th>Result</th></tr></thead><tbody>
      <tr><td>Resting ECG</td><td>Sinus rhythm, 62 /min</td></tr>
      <tr><td>Echocardiogram</td><td>Normal structure and function</td></tr>
      <tr><td>24-hour monitor</td><td>Occasional ectopic beats</td></tr></tbody></table></text></section></component>
    <component><section><title>Plan</title><text><list><item>Reduce caffeine.</item><item>Keep running; stop if dizzy.</item>
      <item>Review in three months.</item></list></text></section></component>
  </structuredBody></component>
</ClinicalDocument>
CDA
  sed "s|@DEMO_OUTPUT@|$out|g" tools/demo-script.txt >"$out/demo-script.txt"
  echo "== Zovida, headless: screenshots of each tab"
  mkdir -p "$out/screenshots"
  "$bin/Zovida" --headless --script "$out/demo-script.txt" --screenshots "$out/screenshots"
  echo "== Zovida, headless, launched again: the restored state"
  "$bin/Zovida" --headless --script tools/demo-relaunch-script.txt --screenshots "$out/screenshots"
  # The first page of the shared health report, as a picture.
  report=$(find "$out/data" -name health_report.zip -path '*Outbox*' 2>/dev/null | sort | tail -n 1)
  if [ -n "$report" ] && command -v pdftoppm >/dev/null; then
    rm -rf "$out/report" && mkdir -p "$out/report"
    unzip -qq -o "$report" -d "$out/report"
    pdftoppm -png -r 110 -f 1 -l 1 -singlefile "$out/report/health_report/report.pdf" "$out/screenshots/record-pdf"
  fi
  echo "== Zovida -KZViewDemo, headless: the view-demo mode"
  # The export the script shared from the profile: the archive, its listing and the export XML
  # checked against its document type definition.
  # The archive by its name: the outbox holds the shared health report's zip too.
  archive=$(find "$XDG_DATA_HOME" -path '*Outbox*' -name export.zip | sort | tail -n 1)
  if [ -n "$archive" ]; then
    mkdir -p "$out/export"
    cp "$archive" "$out/export/export.zip"
    unzip -l "$out/export/export.zip"
    rm -rf "$out/export/unzipped"
    unzip -q "$out/export/export.zip" -d "$out/export/unzipped"
    find "$out/export/unzipped" -name '*.xml' -path '*vornik_health_export/*' ! -path '*/documents/*' | while read -r xml; do
      if grep -q '<!DOCTYPE' "$xml"; then xmllint --valid --noout "$xml" && echo "valid: $(basename "$xml")"; fi
    done
  else
    echo "no exported archive in the outbox"
  fi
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
