#!/usr/bin/env bash
# The main job: builds the release configuration, stages the plug-in bundles and renders a test
# signal through each of the nine VST plug-ins with its first program, through one component of
# the Audio Unit bundle and through one effect type of the AudioSuite bundle; then draws the
# AudioSuite editor, shows the Info application once, pressing OK by script, and prints what the
# Info window showed. The last line says whether all went well, or what did not.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" || { echo "run.sh: the packages the build needs are missing (see above)" >&2; exit 1; }

build="$root/build/release"
log="$build/build.log"
mkdir -p "$build"
echo "Building the release configuration in ${build#"$root/"} (what it does goes to ${log#"$root/"})"
# The build's progress goes to the log; what CMake or the compiler warns of or fails with shows here.
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release && cmake --build "$build" -j "$(nproc)"; } >"$log"; then
  echo "run.sh: the build failed (see above; ${log#"$root/"} has all of it)" >&2
  exit 1
fi

bundles="$build/bundles"
vst="$build/vst"
rendered="$build/rendered"
vthost="$build/tools/vthost/vthost"
mkdir -p "$rendered"
signal="$rendered/test-signal.wav"
if ! made=$("$build/tools/vtsignal/vtsignal" "$signal" --seconds 4 --rate 44100); then
  echo "run.sh: the test signal could not be made (see above)" >&2
  exit 1
fi

echo
echo "Test signal: ${made#"$root/"}"
echo "Bundles:     ${bundles#"$root/"}"
echo "VST folder:  ${vst#"$root/"} (the nine VST plug-ins and TVR.pkc, to give a VST host)"
echo
row="%-22s %-24s %-22s %9s %9s  %s\n"
printf "$row" "plug-in" "effect" "program rendered" "peak dB" "RMS dB" "output"
steps=0
failed=()
# render ROW-NAME BUNDLE [vthost options]: one row of the table.
render() {
  local name=$1 bundle=$2 out="$rendered/$1.wav"
  shift 2
  steps=$((steps + 1))
  if [ ! -d "$bundle" ]; then
    printf "$row" "$name" "(not built)" "" "" "" ""
    failed+=("$name was not built")
    return
  fi
  local effect summary program peak rms
  effect=$("$vthost" info "$bundle" "$@" | sed -n 's/^name: *//p')
  if ! summary=$("$vthost" render "$bundle" "$signal" "$out" --program 0 "$@"); then
    printf "$row" "$name" "$effect" "(render failed)" "" "" ""
    failed+=("the render through $name")
    return
  fi
  program=$(sed -n 's/.*program "\(.*\)", peak.*/\1/p' <<<"$summary")
  peak=$(sed -n 's/.*peak \([^ ]*\) dBFS.*/\1/p' <<<"$summary")
  rms=$(sed -n 's/.*RMS \(.*\) dBFS$/\1/p' <<<"$summary")
  printf "$row" "$name" "$effect" "$program" "$peak" "$rms" "${out#"$root/"}"
}
# Every VST plug-in of the folder a host is given, one per effect of the catalogue.
for bundle in "$vst"/*.vst; do
  name=$(basename "$bundle" .vst)
  render "$name" "$bundle"
done
render TonevariumAU-GraphicEQ "$bundles/TonevariumAU.component" --entry GraphicEQUnitEntry
render AudioSuite-GraphicEQ "$bundles/TonevariumAudioSuite.dpm" --type vtgq

# The Graphic EQ's editor as an AudioSuite host shows it: a picture, and its views from the dump.
editor="$build/editor"
mkdir -p "$editor"
echo
steps=$((steps + 1))
if "$vthost" view "$bundles/TonevariumAudioSuite.dpm" --type vtgq "$editor/GraphicEQ.png" --dump "$editor/GraphicEQ.json" \
   >/dev/null; then
  echo "AudioSuite editor: ${editor#"$root/"}/GraphicEQ.png"
  jq -r '[.views[] | select(.class == "CFullParamDisplay") | .text] | "  values  \(join("  "))"' "$editor/GraphicEQ.json"
else
  echo "  (vthost view failed)"
  failed+=("the AudioSuite editor's picture")
fi

# The Info application without a screen: a script presses OK, the dump tells what the window showed,
# as a person would read it: its title, its texts, the check box and the buttons.
# Its preferences go to a folder of this run, so the user's own are left alone.
ui="$build/info-window"
rm -rf "$ui"
mkdir -p "$ui"
printf 'press CLOS 0\n' >"$ui/script"
echo
echo "Info application: ${bundles#"$root/"}/Audio Tonevarium.app (picture: ${ui#"$root/"}/InfoDialog.png)"
steps=$((steps + 1))
if VANTREL_UI_SCRIPT="$ui/script" VANTREL_UI_DUMP="$ui/dump.json" VANTREL_UI_SNAPSHOT="$ui" \
   VANTREL_UI_TIMEOUT=20 VANTREL_PREFS_ANY_USER_DIR="$ui/prefs" VANTREL_PREFS_USER_DIR="$ui/prefs-user" \
   "$bundles/Audio Tonevarium.app/Contents/MacOS/Audio Tonevarium"; then
  jq -r '.closed[0] | "  window \"\(.title)\"",
         (.controls[] | select(.kind != "PushButton")
          | if .kind == "CheckBox" then "  [\(if .value != 0 then "x" else " " end)] \(.title)"
            elif .kind == "ImageView" then "  (a picture)"
            else "  \(.text)" end),
         "  " + ([.controls[] | select(.kind == "PushButton") | "[\(.title)]"] | join("  "))' \
     "$ui/dump.json"
else
  echo "  (the Info application failed)"
  failed+=("the Info application")
fi

echo
if [ ${#failed[@]} -eq 0 ]; then
  at=${build#"$root/"}
  echo "run.sh: all $steps steps went well; the results are in $at/rendered, $at/editor and $at/info-window"
  exit 0
fi
list=$(printf '%s, ' "${failed[@]}")
echo "run.sh: ${#failed[@]} of $steps steps failed: ${list%, }"
exit 1
