#!/usr/bin/env bash
# Installs every system package that building and testing Quorvel needs on Debian 12.
# Safe to run again: it does nothing when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev googletest
  libqpdf-dev qpdf
  libjpeg62-turbo-dev libpng-dev zlib1g-dev
  nlohmann-json3-dev
  libicu-dev libcurl4-openssl-dev libssl-dev libbrotli-dev libcpp-httplib-dev makeself
  poppler-utils time
  libglib2.0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libgl1-mesa-dri
  xvfb xauth webkit2gtk-driver binutils-mingw-w64-x86-64 desktop-file-utils appstream
  fonts-noto-cjk fonts-noto-core fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm build the desktop program's web interface (the machine
# image brings them; Debian's own packages stand in where it does not).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: installing nodejs npm"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm
fi

# The web interface's npm packages, exactly as the lock file records them.
ui_dir="$(dirname "$0")/../ui"
if ! cmp -s "$ui_dir/package-lock.json" "$ui_dir/node_modules/.quorvel-installed-lock"; then
  echo "setup: installing the web interface's npm packages"
  (cd "$ui_dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$ui_dir/package-lock.json" "$ui_dir/node_modules/.quorvel-installed-lock"
fi
