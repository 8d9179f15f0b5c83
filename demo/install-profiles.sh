#!/usr/bin/env bash
# Puts the demo's test-data profiles into an application folder (its `perfiles` folder), for
# `make run`. A profile that is there already is left as it is: the user may have changed it.
set -euo pipefail
app_dir="${1:?usage: install-profiles.sh APPLICATION_FOLDER}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/perfiles"
mkdir -p "$app_dir/perfiles"
for profile in "$source_dir"/*.json; do
  target="$app_dir/perfiles/$(basename "$profile")"
  [[ -e "$target" || -L "$target" ]] || cp "$profile" "$target"
done
