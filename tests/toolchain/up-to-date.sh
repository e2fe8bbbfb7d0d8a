#!/bin/sh
# After the suites ran, `make build` with nothing changed does no build work:
# what the suites leave behind (reports, caches) is no source of the program
# or of its interface, so the next `make test` neither builds the interface
# again nor compresses and links it again.
# Argument: the build folder.
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
before=$(mktemp)
log=$(mktemp)
trap 'rm -f "$before" "$log"' EXIT
if ! make --no-print-directory build BUILD="$build" >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
# The interface written again, or a step of the host build run (compiling,
# linking, compressing: CMake names each); a configure run for a given
# setting only rewrites CMake's own files and is no build work.
rebuilt=$({ find ui/dist -type f -newer "$before"; grep -E '^\[ *[0-9]+%\] ' "$log" | grep -v 'Built target'; } | head -n 20)
if [ -n "$rebuilt" ]; then
    echo "make build with nothing changed built again:"
    printf '%s\n' "$rebuilt"
    echo "-- its output:"
    cat "$log"
    exit 1
fi
echo "make build with nothing changed did no build work"
