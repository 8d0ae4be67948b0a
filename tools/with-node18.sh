#!/usr/bin/env bash
# tools/with-node18.sh DIR COMMAND [ARGS...]: runs COMMAND where DIR/node is Debian 12's Node 18, the Node the
# project supports, so that a feature only a newer Node has fails in the test command and not on a user's
# Debian machine.
#  - where the system's node is Node 18, DIR/node is a link to it and COMMAND runs as it is;
#  - else Debian's nodejs and libnode108 packages (and the modules that libnode loads from
#    /usr/share/nodejs) are fetched with `apt-get download` once and unpacked into DIR, and COMMAND runs in a
#    mount namespace of its own in which /usr/share also shows the unpacked /usr/share/nodejs (libnode
#    reads those files by their absolute paths). That namespace is made as root, or inside a user
#    namespace of our own as any other user.
set -euo pipefail
dir=$1; shift
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

if node --version 2>/dev/null | grep -q '^v18\.'; then
  ln -sfn "$(command -v node)" "$dir/node"
  exec "$@"
fi

version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
if [ -z "$version" ]; then
  echo "with-node18: no nodejs 18 in the apt sources (Debian 12's); cannot run the Node tests under Node 18" >&2
  exit 1
fi
unpacked="$dir/debian-$version"
if [ ! -x "$unpacked/usr/bin/node" ]; then
  rm -rf "$dir"/debian-* "$dir/debs"
  mkdir -p "$dir/debs"
  # libnode loads these from /usr/share/nodejs at start (Debian keeps them out of the library).
  if ! (cd "$dir/debs" && apt-get download -q "nodejs=$version" "libnode108=$version" node-acorn \
         node-cjs-module-lexer node-undici 2>/dev/null); then
    echo "with-node18: could not fetch Debian's nodejs $version (apt-get download failed)" >&2
    exit 1
  fi
  for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$unpacked.partial"
  done
  mv "$unpacked.partial" "$unpacked"
  rm -rf "$dir/debs"
fi
# The library folder holds only libnode: programs the tests start find nothing else there.
cat > "$dir/node" <<EOF
#!/bin/sh
LD_LIBRARY_PATH="$unpacked/usr/lib/x86_64-linux-gnu\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}" exec "$unpacked/usr/bin/node" "\$@"
EOF
chmod +x "$dir/node"

namespace=(unshare --mount)
if [ "$(id -u)" -ne 0 ]; then
  namespace=(unshare --map-root-user --mount)
fi
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "with-node18: cannot make a mount namespace for Debian's Node 18 (not root, and user namespaces are" \
       "not allowed); install Debian's nodejs 18 as the system's node, or allow user namespaces" \
       "(sysctl kernel.unprivileged_userns_clone=1, user.max_user_namespaces > 0)" >&2
  exit 1
fi
# A read-only union: the unpacked files beside the system's, nothing written to either.
exec "${namespace[@]}" -- sh -c 'mount -t overlay orvant-node18 -o "lowerdir=$0/usr/share:/usr/share" /usr/share && exec "$@"' \
  "$unpacked" "$@"
