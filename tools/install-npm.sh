#!/usr/bin/env bash
# Installs the browser client's npm packages (apps/package-lock.json) when they are missing or the lock
# file changed since the last install.
set -euo pipefail
apps=$(cd "$(dirname "$0")/../apps" && pwd)
stamp="$apps/node_modules/.orvant-lock-sha256"
wanted=$(sha256sum "$apps/package-lock.json" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
(cd "$apps" && npm ci --no-audit --no-fund)
echo "$wanted" > "$stamp"
