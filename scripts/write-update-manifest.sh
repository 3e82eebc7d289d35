#!/usr/bin/env bash
# Writes the update manifest latest.json for a release installer. The
# download site serves both from its /downloads/ folder.
#
#   bash scripts/write-update-manifest.sh <Quorvel-{version}-{platform}.run> <base-url> [<latest.json>]
#
# <base-url> is the build's QUORVEL_UPDATE_BASE_URL; the manifest goes next to
# the installer unless a path is given.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 <Quorvel-{version}-{platform}.run> <base-url> [<latest.json>]" >&2
  exit 2
fi
installer=$1
base=$2
output=${3:-$(dirname "$installer")/latest.json}

name=$(basename "$installer")
if [[ ! $name =~ ^Quorvel-([A-Za-z0-9.+~-]+)-(linux-[A-Za-z0-9_]+)\.run$ ]]; then
  echo "$0: not a release installer name: $name" >&2
  exit 1
fi
version=${BASH_REMATCH[1]}
platform=${BASH_REMATCH[2]}
if [[ ! $base =~ ^https://[A-Za-z0-9.-]+(:[0-9]+)?/downloads/$ ]]; then
  echo "$0: the base address must have the form https://host[:port]/downloads/: $base" >&2
  exit 1
fi

sha256=$(sha256sum "$installer" | cut -d' ' -f1)
bytes=$(stat -c %s "$installer")
published=$(date -u +%Y-%m-%dT%H:%M:%SZ)

# Every value is checked above to need no JSON escaping.
printf '{\n  "schema": 1,\n  "version": "%s",\n  "platform": "%s",\n  "url": "%s",\n  "sha256": "%s",\n  "bytes": %s,\n  "publishedAt": "%s"\n}\n' \
  "$version" "$platform" "$base$name" "$sha256" "$bytes" "$published" >"$output.tmp"
mv -f "$output.tmp" "$output"
echo "$output"
