#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root),
# then fetches JUCE 8 from Debian's trixie source package into .deps/ (cached; a second
# run only checks it).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"
mkdir -p "$deps"

packages=(
    build-essential g++ cmake pkg-config dpkg-dev ccache
    libgtest-dev libgmock-dev
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxtst-dev
    libgl-dev libcurl4-openssl-dev libjpeg-dev libpng-dev zlib1g-dev libflac-dev libvorbis-dev
    xvfb xauth xdg-utils x11-utils openbox
    clang libclang-rt-14-dev
    chromium
)
# The page tests run on node and npm; a node that ships its own npm (and conflicts with
# Debian's) is kept as it is.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- JUCE 8 from Debian trixie's source package -----------------------------------
# Debian's own patches are applied by dpkg-source; the project's (scripts/juce-patches/NN-*.patch,
# see the README) follow in name order. The tree records which set it was built with; when the set
# changes, the tree is unpacked afresh from the source package kept in .deps/juce-source, so no
# patch is ever applied twice.
juce_dir="$deps/juce"
source_dir="$deps/juce-source"
patch_dir="$here/scripts/juce-patches"

patches=()
if [ -d "$patch_dir" ]; then
    while IFS= read -r p; do patches+=("$p"); done < <(find "$patch_dir" -maxdepth 1 -type f -name '*.patch' | LC_ALL=C sort)
fi
patch_set=$(for p in "${patches[@]}"; do basename "$p"; sha256sum < "$p"; done | sha256sum | cut -d ' ' -f 1)

if [ -f "$juce_dir/.ready" ] && [ "$(cat "$juce_dir/.patch-set" 2>/dev/null)" = "$patch_set" ]; then
    exit 0
fi

# Downloads the source package files (.dsc and tarballs) into $source_dir.
download_source_package() {
    # The mirror comes from the machine's own apt sources, so no host is written down here.
    mirror=""
    if [ -d /etc/apt/sources.list.d ]; then
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            uri=$(awk '
                /^[[:space:]]*$/ { if (uri != "" && suite ~ /(^| )(bookworm|trixie|stable)( |$)/ && uri !~ /security/) { print uri; exit } uri=""; suite="" }
                /^URIs:/   { uri=$2 }
                /^Suites:/ { $1=""; suite=$0 }
                END { if (uri != "" && suite ~ /(bookworm|trixie|stable)/ && uri !~ /security/) print uri }' "$f" | head -n 1)
            if [ -n "$uri" ]; then mirror="$uri"; break; fi
        done
    fi
    if [ -z "$mirror" ]; then
        mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
            | awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' | head -n 1)
    fi
    if [ -z "$mirror" ]; then
        echo "install-deps: no Debian mirror found in the apt sources" >&2
        exit 1
    fi

    apt_root="$deps/apt"
    mkdir -p "$apt_root/lists/partial" "$apt_root/cache/archives/partial" "$apt_root/sources.list.d"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$apt_root/sources.list"
    apt_opts=(
        -o "Dir::Etc::SourceList=$apt_root/sources.list"
        -o "Dir::Etc::SourceParts=$apt_root/sources.list.d"
        -o "Dir::State::Lists=$apt_root/lists"
        -o "Dir::Cache=$apt_root/cache"
        -o "APT::Sandbox::User=root"
    )
    apt-get "${apt_opts[@]}" update -qq

    rm -rf "$source_dir.partial"
    mkdir -p "$source_dir.partial"
    (cd "$source_dir.partial" && apt-get "${apt_opts[@]}" source --download-only juce)
    rm -rf "$source_dir"
    mv "$source_dir.partial" "$source_dir"
}

if ! ls "$source_dir"/juce_*.dsc >/dev/null 2>&1; then
    download_source_package
fi

work="$deps/juce-src"
rm -rf "$work"
mkdir -p "$work"
dsc=$(ls "$source_dir"/juce_*.dsc | head -n 1)
(cd "$work" && dpkg-source -x "$dsc" unpacked >/dev/null)

for p in "${patches[@]}"; do
    if ! patch -d "$work/unpacked" -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch --quiet -i "$p"; then
        echo "install-deps: $(basename "$p") does not apply to this JUCE tree" >&2
        exit 1
    fi
done

version=$(sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$work/unpacked/CMakeLists.txt")
case "$version" in
    8.0.*) ;;
    *) echo "install-deps: expected JUCE 8.0.x, found '$version'" >&2; exit 1 ;;
esac

rm -rf "$juce_dir"
mv "$work/unpacked" "$juce_dir"
rm -rf "$work"
echo "$patch_set" > "$juce_dir/.patch-set"
echo "$version" > "$juce_dir/.ready"
echo "install-deps: JUCE $version ready in $juce_dir (${#patches[@]} project patches)"
