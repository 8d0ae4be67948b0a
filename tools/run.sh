#!/usr/bin/env bash
# The run command: installs what is missing and builds the host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/install-packages.sh
tools/build.sh build/release none -DCMAKE_BUILD_TYPE=Release
echo "Orvant is built in build/release; the host program is not yet runnable."
