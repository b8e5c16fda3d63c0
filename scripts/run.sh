#!/usr/bin/env bash
# Installs what is missing, builds Ostrada and starts it.
source "$(dirname "$0")/common.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Ostrada is a desktop program; start it in a desktop session, or without a screen as: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
install_packages "${PACKAGES[@]}"
build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$ROOT/build/bin/ostrada"
