#!/bin/sh
# A fresh Debian 12 has Node 18 first on PATH: it runs npm, but not the
# interface's tools (vite, vue-tsc, vitest). With such a node first on PATH,
# the build and the interface's tools must still work.
# Argument: the build folder.
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
real_node=$(PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vx "$root/.tools/node/bin" | paste -sd:) command -v node)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/node" <<SCRIPT
#!/bin/sh
case "\$1" in --version|-v) echo v18.20.4; exit 0 ;; esac
case "\$1" in */npm|*/npm-cli.js) exec "$real_node" "\$@" ;; esac
echo "SyntaxError: The requested module 'node:util' does not provide an export named 'styleText' (Node 18 stand-in)" >&2
exit 1
SCRIPT
chmod +x "$fake/node"

PATH=$fake:$PATH
export PATH
[ "$(node --version)" = v18.20.4 ]

echo "== make build with Node 18 first on PATH (the interface is built again)"
rm -f ui/dist/index.html
make --no-print-directory build BUILD="$build"
echo "== interface tests with Node 18 first on PATH"
tools/netns tools/run-tests "$build" ui
