#!/usr/bin/env bash
# Installs the release installer without a terminal into a throw-away prefix
# and into the default ~/.local of a throw-away home, and runs the installed
# console program from each.
#   install_test.sh <installer.run> <latest.json> <base-url> <make-sample-pdf>
set -euo pipefail
installer=$1 manifest=$2 base=$3 make_sample=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {
  if ! eval "$1"; then
    echo "FAILED: $1" >&2
    exit 1
  fi
}

# The manifest describes the installer.
name=$(basename "$installer")
check "grep -q '\"url\": \"$base$name\"' '$manifest'"
check "grep -q '\"sha256\": \"$(sha256sum "$installer" | cut -d' ' -f1)\"' '$manifest'"
check "grep -q '\"bytes\": $(stat -c %s "$installer"),' '$manifest'"
check "grep -q '\"schema\": 1,' '$manifest'"
check "grep -Eq '\"publishedAt\": \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\"' '$manifest'"

"$make_sample" "$work/sample.pdf"
mkdir -p "$work/home"

run_installer() {
  # A session of its own without a terminal, no display, input from nowhere.
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$@" setsid --wait "$installer" </dev/null >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; echo "FAILED: the installer ended with an error" >&2; exit 1; }
}

check_prefix() {
  local prefix=$1
  check "[ -x '$prefix/bin/quorvel' ]"
  check "[ -f '$prefix/share/applications/com.quorvel.desktop.desktop' ]"
  check "[ -f '$prefix/share/quorvel/EULA' ]"
  local status=0
  "$prefix/bin/quorvel-cli" >/dev/null 2>&1 || status=$?
  check "[ $status -eq 2 ]"
  "$prefix/bin/quorvel-cli" compress "$work/sample.pdf" "$prefix/out.pdf" smallest >/dev/null
  check "[ \$(stat -c %s '$prefix/out.pdf') -lt \$(stat -c %s '$work/sample.pdf') ]"
}

run_installer QUORVEL_INSTALL_PREFIX="$work/prefix"
check_prefix "$work/prefix"
check "[ ! -e '$work/home/.local' ]"

# Installing again over the same files, with the default prefix.
run_installer env -u QUORVEL_INSTALL_PREFIX
check_prefix "$work/home/.local"
run_installer env -u QUORVEL_INSTALL_PREFIX
check "[ -z \"\$(find '$work/home/.local' -name '*.new-*')\" ]"
echo "release installer: installed and ran"
