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
  libicu-dev libcurl4-openssl-dev libssl-dev libbrotli-dev
  poppler-utils time
  libglib2.0-dev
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
