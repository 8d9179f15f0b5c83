#!/usr/bin/env bash
# Prepares what the demo servers serve, in the state folder (demo/.state by default, git-ignored):
#   - the demo token (token), made once from random bytes unless SENDALUZ_DEMO_TOKEN is set;
#   - the bare demo repository git/java/sendaluz-qa-automatizacion.git, built from demo/repository
#     with ScriptCompra/node_modules committed (a clone runs without network), rebuilt only when
#     the content of demo/repository or its lockfile changed.
# Idempotent and quiet when nothing changed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

source_dir="$demo_dir/repository"
scripts_dir="$source_dir/ScriptCompra"

mkdir -p "$state_dir"
chmod 700 "$state_dir"

if [[ -z "${SENDALUZ_DEMO_TOKEN:-}" && ! -s "$state_dir/token" ]]; then
  (
    umask 077
    node -e 'process.stdout.write("glpat-" + require("crypto").randomBytes(15).toString("base64url") + "\n")' \
      >"$state_dir/token.new"
    mv "$state_dir/token.new" "$state_dir/token"
  )
  echo "setup: new demo token in $state_dir/token"
fi

# The same stamp as scripts/install-deps, so that the packages are installed once for both.
stamp="$scripts_dir/node_modules/.install-stamp"
install_packages() {
  if [[ ! -f "$stamp" || "$scripts_dir/package-lock.json" -nt "$stamp" ]]; then
    echo "setup: npm ci in demo/repository/ScriptCompra"
    (cd "$scripts_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    touch "$stamp"
  fi
}
# Demo worlds with different state folders share these packages: one installs, the others wait.
(
  flock 8
  install_packages
) 8>"${TMPDIR:-/tmp}/sendaluz-demo-npm.lock"

# What the demo repository holds: every file below demo/repository except the installed packages
# (the lockfile stands for them), the compiled scripts and what the QA application writes.
fingerprint="$(
  cd "$source_dir"
  find . \( -path ./ScriptCompra/node_modules -o -path './ScriptCompra/*.js' -o -path ./config.json \
      -o -path ./temp_configs -o -path ./evidencias \) -prune -o -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum
  stat -c '%a %n' Node/*
)"
fingerprint="$(printf '%s' "$fingerprint" | sha256sum | cut -d' ' -f1)"
if [[ -d "$bare_repository" && "$(cat "$state_dir/repository.fingerprint" 2>/dev/null)" == "$fingerprint" ]]; then
  exit 0
fi

echo "setup: building the demo repository (branch $demo_branch)"
work="$state_dir/build"
rm -rf "$work" "$bare_repository.new"
mkdir -p "$work" "$(dirname "$bare_repository")"
(cd "$source_dir" && tar -cf - --exclude=./config.json --exclude=./temp_configs --exclude=./evidencias .) |
  (cd "$work" && tar -xf -)
rm -f "$work"/ScriptCompra/*.js "$work/ScriptCompra/node_modules/.install-stamp"

# Fixed names and dates: the same content always gives the same commit, so clones made from an
# earlier build can still pull.
export GIT_AUTHOR_NAME="Equipo QA Sendaluz" GIT_AUTHOR_EMAIL="qa@sendaluz.example"
export GIT_COMMITTER_NAME="Equipo QA Sendaluz" GIT_COMMITTER_EMAIL="qa@sendaluz.example"
export GIT_AUTHOR_DATE="2026-01-15T09:00:00Z" GIT_COMMITTER_DATE="2026-01-15T09:00:00Z"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
git -C "$work" init -q -b "$demo_branch"
git -C "$work" -c core.autocrlf=false add -A
git -C "$work" commit -q -m "Scripts de compra: boleto sencillo, redondo y abierto"
git -C "$work" branch main
git clone -q --bare "$work" "$bare_repository.new"
git -C "$bare_repository.new" symbolic-ref HEAD "refs/heads/$demo_branch"
# Read-only over HTTP: the demo server never accepts a push.
git -C "$bare_repository.new" config http.receivepack false
git -C "$bare_repository.new" config http.uploadpack true
# One compressed pack, so that each clone sends it as it is instead of compressing again.
git -C "$bare_repository.new" repack -adq
rm -rf "$bare_repository" "$work"
mv "$bare_repository.new" "$bare_repository"
printf '%s\n' "$fingerprint" >"$state_dir/repository.fingerprint"
echo "setup: demo repository ready at $bare_repository"
