#!/usr/bin/env bash
# The main job: build, make a sample PDF (a large photograph drawn small) and compress it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
mkdir -p build/sample
build/bin/make-sample-pdf build/sample/photo.pdf
build/bin/quorvel-cli compress build/sample/photo.pdf build/sample/photo-compressed.pdf balanced
echo "before: $(stat -c %s build/sample/photo.pdf) bytes, after: $(stat -c %s build/sample/photo-compressed.pdf) bytes"
