#!/bin/sh
# Runs inside the self-extracting release installer, from the folder it was
# unpacked into. Installs the packaged files into the prefix that the running
# program came from (QUORVEL_INSTALL_PREFIX, set by the program when it
# starts a downloaded update) or else into ~/.local, then starts the new
# version when there is a display to show it on. Needs no terminal.
set -eu

prefix=${QUORVEL_INSTALL_PREFIX:-}
if [ -z "$prefix" ]; then
  prefix="${HOME:?HOME is not set}/.local"
fi
case $prefix in
  /*) ;;
  *) echo "Quorvel installer: the prefix must be an absolute path, not \"$prefix\"" >&2; exit 1 ;;
esac

# Each file is written beside its place and renamed over it: a program that
# still runs keeps its old file, and nothing sees a half-written one.
cd files
find . -type d | while IFS= read -r folder; do
  mkdir -p "$prefix/$folder"
done
find . ! -type d | while IFS= read -r file; do
  target="$prefix/$file"
  cp -P -p "$file" "$target.new-$$"
  mv -f "$target.new-$$" "$target"
done
echo "Quorvel installed into $prefix"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$prefix/bin/quorvel" ]; then
  cd /
  setsid "$prefix/bin/quorvel" </dev/null >/dev/null 2>&1 &
fi
