#!/usr/bin/env bash
# Installs what is missing, builds Ostrada and starts it.
source "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}"
build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x "$ROOT/build/src/app/ostrada" ]; then
  exec "$ROOT/build/src/app/ostrada" "$@"
fi
echo "Everything is built; the program itself (the application window) is not yet built."
