#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack, checks its name and dependencies, installs it with
# dpkg into an empty root (so that the machine's own /usr stays untouched) and runs both workers from there.
#   check_deb.sh BUILD_DIR VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >/dev/null
deb="$work/package/halvora_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package $deb" >&2; ls "$work/package" >&2; exit 1; }

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libsentencepiece0; do
  grep -q "$library" <<<"$depends" || { echo "the package does not depend on $library" >&2; exit 1; }
done
# Every dependency is satisfied on this machine.
dpkg --dry-run --install "$deb" >/dev/null

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The empty root holds none of the dependencies, which the dry run above found on this machine.
dpkg --root="$root" --force-depends --force-not-root --install "$deb" >/dev/null
"$here/drive_workers.sh" "$root/usr/bin" "$root/usr/share/vocalith/speech-activity.vocalith"
