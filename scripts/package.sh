#!/usr/bin/env bash
# Builds the Debian packages from a Release build of the programs alone (preset `package`,
# build/package, no tests) and checks them with lintian, which must report no error:
#
#   build/package/zel-tools_<version>_<arch>.deb   zelctl, zel-sim, zel-stc, string tables
#   build/package/zel_<version>_<arch>.deb         the desktop tool (depends on zel-tools)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset package
cmake --build --preset package
rm -f build/package/*.deb
(cd build/package && cpack -G DEB)
# Lintian warns about running as root (as CI does); the packages are only read.
lintian --fail-on error build/package/*.deb 2> >(grep -v "running with root privileges" >&2)
