# Settings shared by the demo's server scripts (sourced, not run).
# Every value can be changed through the environment, so that a test can run a second demo
# world beside the one of `make run` (own state folder, own ports).
servers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
demo_dir="$(dirname "$servers_dir")"
export SENDALUZ_DEMO_STATE="${SENDALUZ_DEMO_STATE:-$demo_dir/.state}"
export SENDALUZ_DEMO_GIT_PORT="${SENDALUZ_DEMO_GIT_PORT:-8930}"
export SENDALUZ_DEMO_SITE_PORT="${SENDALUZ_DEMO_SITE_PORT:-8931}"
export SENDALUZ_DEMO_USER="${SENDALUZ_DEMO_USER:-qa-demo}"
state_dir="$SENDALUZ_DEMO_STATE"
demo_branch="feature/mejoras-script-compra"
repository_path="/java/sendaluz-qa-automatizacion.git"
bare_repository="$state_dir/git$repository_path"

# The process ids that start.sh records; a recorded id counts only while it is still our server.
server_is_running() { # name script
  local pidfile="$state_dir/$1.pid" pid
  [[ -f "$pidfile" ]] || return 1
  pid="$(cat "$pidfile")"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  kill -0 "$pid" 2>/dev/null || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$2"
}

port_is_open() { # port
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
