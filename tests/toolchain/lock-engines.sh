#!/bin/sh
# `npm ci` installs the lock without an EBADENGINE warning on every Node that
# ui/package.json's "engines" accepts (the README names the same): each
# installed package's own "engines" range holds the lowest version of each of
# our alternatives (^20.19.0 || ^22.13.0 || >=24.0.0: 20.19.0, 22.13.0 and
# 24.0.0), not only the Node this machine runs. Judged with npm's own semver,
# as npm judges it. Needs ui/node_modules (`make deps`).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
npm_dir=$(dirname "$(readlink -f "$(command -v npm)")")/..
cd "$root/ui"
node -e '
const fs = require("fs")
const semver = require(require.resolve("semver", { paths: [process.argv[1]] }))
const ours = JSON.parse(fs.readFileSync("package.json", "utf8")).engines.node
const floors = ours.split("||").map((r) => semver.minVersion(r.trim()).version)
const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8"))
let faults = 0
for (const [path, pkg] of Object.entries(lock.packages)) {
  // The root, and packages npm leaves out here (another cpu, os or libc).
  if (path === "" || !fs.existsSync(path + "/package.json")) continue
  const range = pkg.engines && pkg.engines.node
  if (!range) continue
  for (const floor of floors) {
    if (!semver.satisfies(floor, range)) {
      console.log(`${path.replace(/.*node_modules\//, "")}@${pkg.version} wants Node ${range}: not ${floor}, which "engines" accepts`)
      faults++
    }
  }
}
if (faults) process.exit(1)
console.log(`every installed package runs on Node ${floors.join(" and ")} (${ours})`)
' "$npm_dir"
