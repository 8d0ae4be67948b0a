#!/usr/bin/env bash
# tools/build.sh DIR SANITIZER [extra cmake args]: configures and builds one build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; sanitizer=$2; shift 2
cmake -S "$root" -B "$dir" -G Ninja -DORVANT_SANITIZER="$sanitizer" "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
