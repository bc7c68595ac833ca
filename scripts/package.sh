#!/usr/bin/env bash
# package.sh [PRESET]
# Builds the Debian packages and checks them with lintian, which must report no error:
#
#   build/PRESET/zel-tools_<version>_<arch>.deb   zelctl, zel-sim, zel-stc, string tables
#   build/PRESET/zel_<version>_<arch>.deb         the desktop tool (depends on zel-tools)
#
# The preset `package` (the default) is a Release build of the programs alone, without tests.
# Any other preset's tree serves as well: CI packages the `ci` tree it has just built and
# tested, which saves a build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-package}

bash scripts/deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
rm -f "build/$preset"/*.deb
(cd "build/$preset" && cpack -G DEB)
# Lintian warns about running as root (as CI does); the packages are only read.
lintian --fail-on error "build/$preset"/*.deb 2> >(grep -v "running with root privileges" >&2)
