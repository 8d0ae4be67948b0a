#!/usr/bin/env bash
# tools/install-packages.sh [LIST]: installs the Debian packages of LIST (tools/packages.txt by default)
# that are missing; does nothing when all are there.
# A line "PACKAGE if-missing COMMAND" installs the package only when no COMMAND is on the PATH at all
# (node and npm may come from elsewhere).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "${1:-$here/packages.txt}")
missing=()
for line in "${wanted[@]}"; do
  read -r pkg condition command <<< "$line"
  if [ "${condition:-}" = "if-missing" ] && command -v "$command" >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
