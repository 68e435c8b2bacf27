#!/usr/bin/env bash
# Builds the plug-in and installs "Drumvane Vove.vst3" into ~/.vst3.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRUMVANE_BUILD_DIR:-$here/build}"

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target DrumvaneVove_VST3 --parallel "$(nproc)"

bundle="$build/DrumvaneVove_artefacts/Release/VST3/Drumvane Vove.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Drumvane Vove.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Drumvane Vove.vst3"
