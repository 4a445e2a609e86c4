#!/usr/bin/env bash
# The main job: builds the release configuration, stages the plug-in bundles and renders a test
# signal through each of the nine VST plug-ins with its first program, through one component of
# the Audio Unit bundle and through one effect type of the AudioSuite bundle; then draws the
# AudioSuite editor, shows the Info application once, pressing OK by script, and prints the Info
# window's texts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

bundles="$build/bundles"
rendered="$build/rendered"
vthost="$build/tools/vthost/vthost"
mkdir -p "$rendered"
signal="$rendered/test-signal.wav"
"$build/tools/vtsignal/vtsignal" "$signal" --seconds 4 --rate 44100


echo
echo "Test signal: $signal (4 s stereo at 44100 Hz: a 20 Hz to 20 kHz sweep at -12 dBFS left, noise right)"
echo "Bundles:     $bundles"
echo
row="%-22s %-24s %-22s %9s %9s  %s\n"
printf "$row" "plug-in" "effect" "program 0" "peak dB" "RMS dB" "output"
status=0
# render ROW-NAME BUNDLE [vthost options]: one row of the table.
render() {
  local name=$1 bundle=$2 out="$rendered/$1.wav"
  shift 2
  if [ ! -d "$bundle" ]; then
    printf "$row" "$name" "(not built)" "" "" "" ""
    return
  fi
  local effect summary program peak rms
  effect=$("$vthost" info "$bundle" "$@" | sed -n 's/^name: *//p')
  if ! summary=$("$vthost" render "$bundle" "$signal" "$out" --program 0 "$@"); then
    printf "$row" "$name" "$effect" "(render failed)" "" "" ""
    status=1
    return
  fi
  program=$(sed -n 's/.*program "\(.*\)", peak.*/\1/p' <<<"$summary")
  peak=$(sed -n 's/.*peak \([^ ]*\) dBFS.*/\1/p' <<<"$summary")
  rms=$(sed -n 's/.*RMS \(.*\) dBFS$/\1/p' <<<"$summary")
  printf "$row" "$name" "$effect" "$program" "$peak" "$rms" "${out#"$root/"}"
}
# Every VST plug-in the build staged, one per effect of the catalogue.
for bundle in "$bundles"/*.vst; do
  name=$(basename "$bundle" .vst)
  render "$name" "$bundle"
done
render TonevariumAU-GraphicEQ "$bundles/TonevariumAU.component" --entry GraphicEQUnitEntry
render AudioSuite-GraphicEQ "$bundles/TonevariumAudioSuite.dpm" --type vtgq

# The Graphic EQ's editor as an AudioSuite host shows it: a picture, and its views from the dump.
editor="$build/editor"
mkdir -p "$editor"
echo
if "$vthost" view "$bundles/TonevariumAudioSuite.dpm" --type vtgq "$editor/GraphicEQ.png" --dump "$editor/GraphicEQ.json" \
   >/dev/null; then
  echo "AudioSuite editor: ${editor#"$root/"}/GraphicEQ.png"
  jq -r '[.views[] | select(.class == "CFullParamDisplay") | .text] | "  values  \(join("  "))"' "$editor/GraphicEQ.json"
else
  echo "  (vthost view failed)"
  status=1
fi

# The Info application without a screen: a script presses OK, the dump tells what the window showed.
# Its preferences go to a folder of this run, so the user's own are left alone.
ui="$build/info-window"
rm -rf "$ui"
mkdir -p "$ui"
printf 'press CLOS 0\n' >"$ui/script"
echo
echo "Info application: $bundles/Audio Tonevarium.app (picture: ${ui#"$root/"}/InfoDialog.png)"
if VANTREL_UI_SCRIPT="$ui/script" VANTREL_UI_DUMP="$ui/dump.json" VANTREL_UI_SNAPSHOT="$ui" \
   VANTREL_UI_TIMEOUT=20 VANTREL_PREFS_ANY_USER_DIR="$ui/prefs" VANTREL_PREFS_USER_DIR="$ui/prefs-user" \
   "$bundles/Audio Tonevarium.app/Contents/MacOS/Audio Tonevarium"; then
  jq -r '.closed[0] | "  title  \(.title)",
         (.controls[] | select(.text != "" or .title != "")
          | "  \(.signature)   \(if .text != "" then .text else .title end)\(if .kind == "CheckBox" then " [\(.value)]" else "" end)")' \
     "$ui/dump.json"
else
  echo "  (the Info application failed)"
  status=1
fi
exit $status
