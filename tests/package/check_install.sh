#!/usr/bin/env bash
# Installs a build tree into a temporary prefix, checks that the tree holds exactly the workers, the speech
# library beside voxsplit, its settings, the docs (naming the project version) and the schemas, then runs
# both workers from there.
#   check_install.sh BUILD_DIR VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
unexpected=$(find . -type f -o -type l | sed 's|^\./||' | grep -Ev \
  '^(bin/(verbator|voxsplit|lib/libvocalith_asr_c\.so\.1)|share/vocalith/[^/]+\.vocalith|share/doc/halvora/[^/]+\.md|share/halvora/schemas/(verbator|voxsplit)/(in|out)/[a-z]+\.schema\.json)$' || true)
if [ -n "$unexpected" ]; then
  echo "unexpected files in the install tree:" >&2
  echo "$unexpected" >&2
  exit 1
fi
for doc in README.md architecture.md speech-library.md verbator.md voxsplit.md; do
  grep -q "halvora $version" "share/doc/halvora/$doc" || { echo "share/doc/halvora/$doc does not name halvora $version" >&2; exit 1; }
done
[ "$(find share/halvora/schemas -name '*.schema.json' | wc -l)" -eq 20 ] || { echo "schemas missing" >&2; exit 1; }
"$here/drive_workers.sh" "$prefix/bin" "$prefix/share/vocalith/speech-activity.vocalith"
