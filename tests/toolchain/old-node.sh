#!/bin/sh
# A fresh Debian 12 has Node 18 first on PATH: it runs npm, but not the
# interface's tools (vite, vue-tsc, vitest). With such a node first on PATH,
# `make build` must still work, and the interface build and the test runner
# must run those tools on a Node that fits (tools/node-setup fetches one into
# .tools/node when none on PATH does). The interface is not built again for
# this: its tools only show that they start, under the PATH the Makefile's
# recipes get; a new ui/dist would make the next build compress and link it
# again for nothing.
# Argument: the build folder.
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
real_node=$(PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vx "$root/.tools/node/bin" | paste -sd:) command -v node)
fake=$(mktemp -d)
# A Node fetched only for this check goes again: later builds keep using the
# system's Node when it fits, as the README says.
fetched=
[ -e .tools/node ] || fetched=$root/.tools/node
trap 'rm -rf "$fake" $fetched' EXIT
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

echo "== make build with Node 18 first on PATH"
make --no-print-directory build BUILD="$build"
echo "== the interface build's tools, under the Makefile's PATH"
make --no-print-directory -s BUILD="$build" --eval 'old-node-tools: ; @cd ui && \
	echo "node $$(node --version)" && [ "$$(node --version)" != v18.20.4 ] && \
	npm exec --offline -- vue-tsc --version && npm exec --offline -- vite --version' old-node-tools
echo "== interface tests with Node 18 first on PATH"
tools/netns tools/run-tests "$build" ui
