#!/usr/bin/env bash
# bench/soak.sh [--minutes N] [--clients direct,relayed,native] [--json FILE]: the soak, run by hand (bench/soak.mjs); an hour by default.
exec "$(dirname "$0")/in-namespace.sh" bench/soak.mjs "$@"
