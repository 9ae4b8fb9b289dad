#!/usr/bin/env bash
# Sets everything up, builds, and starts sheaf in the current folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh"
exec "$here/../build/sheaf"
