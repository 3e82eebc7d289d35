#!/usr/bin/env bash
# Installs every system package that building and testing Quorvel needs on Debian 12.
# Safe to run again: it does nothing when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev googletest
  libqpdf-dev qpdf
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libjemalloc-dev
  nlohmann-json3-dev
  libicu-dev libcurl4-openssl-dev libssl-dev libbrotli-dev libcpp-httplib-dev makeself
  poppler-utils time
  libglib2.0-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libgl1-mesa-dri
  xvfb xauth webkit2gtk-driver binutils-mingw-w64-x86-64 desktop-file-utils appstream
  fonts-noto-cjk fonts-noto-core fonts-dejavu-core
)

# Another package manager run (the system's own daily update on a freshly
# booted machine) may hold the locks: wait for them instead of failing.
# apt-get waits for the dpkg lock itself; the package lists' lock that
# "update" takes is not covered by that option, so "update" is retried.
apt_get() {
  apt-get -o DPkg::Lock::Timeout=600 "$@"
}

apt_update() {
  local waited=0 errors
  while ! errors=$(apt_get update -qq 2>&1 >/dev/null); do
    if ! grep -q 'Could not get lock' <<<"$errors" || [ "$waited" -ge 600 ]; then
      printf '%s\n' "$errors" >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$errors" ] || printf '%s\n' "$errors" >&2
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_update
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm build the desktop program's web interface (the machine
# image brings them; Debian's own packages stand in where it does not).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: installing nodejs npm"
  export DEBIAN_FRONTEND=noninteractive
  apt_update
  apt_get install -y -qq --no-install-recommends nodejs npm
fi

# The web interface's npm packages, exactly as the lock file records them.
ui_dir="$(dirname "$0")/../ui"
if ! cmp -s "$ui_dir/package-lock.json" "$ui_dir/node_modules/.quorvel-installed-lock"; then
  echo "setup: installing the web interface's npm packages"
  (cd "$ui_dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$ui_dir/package-lock.json" "$ui_dir/node_modules/.quorvel-installed-lock"
fi
