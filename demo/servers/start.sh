#!/usr/bin/env bash
# Sets up what is missing and starts the demo servers in the background: the local "GitLab" and
# the ticket site, both on 127.0.0.1. Running it again leaves running servers alone.
# Then prints where they are and the demo user name and token.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# One start at a time per state folder: two callers at once (tests running side by side) would
# otherwise both see a free port and start a second server.
mkdir -p "$state_dir"
exec 9>"$state_dir/start.lock"
flock 9

bash "$servers_dir/setup.sh"

start_server() { # name script port
  local name="$1" script="$2" port="$3" log="$state_dir/$1.log" pid
  if server_is_running "$name" "$script"; then
    return 0
  fi
  if port_is_open "$port"; then
    echo "start: port $port is taken by another program; stop it or choose another port" >&2
    return 1
  fi
  # Own session, no inherited descriptors: the server outlives this script and its caller.
  setsid node "$script" >>"$log" 2>&1 </dev/null 9>&- &
  pid=$!
  echo "$pid" >"$state_dir/$name.pid"
  # Up to a minute: a busy machine may take a while to start Node.js.
  for _ in $(seq 1 600); do
    if port_is_open "$port"; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "start: $name ended at once; its log ($log) says:" >&2
      tail -n 20 "$log" >&2
      rm -f "$state_dir/$name.pid"
      return 1
    fi
    sleep 0.1
  done
  echo "start: $name does not answer on port $port; see $log" >&2
  return 1
}

start_server git-server "$servers_dir/git-http-server.js" "$SENDALUZ_DEMO_GIT_PORT"
start_server site "$demo_dir/site/server.js" "$SENDALUZ_DEMO_SITE_PORT"

token="${SENDALUZ_DEMO_TOKEN:-$(cat "$state_dir/token")}"
cat <<INFO
Demo servers running (stop them with demo/servers/stop.sh):
  Git repository: http://127.0.0.1:$SENDALUZ_DEMO_GIT_PORT$repository_path (branch $demo_branch)
  Ticket site:    http://127.0.0.1:$SENDALUZ_DEMO_SITE_PORT/
  Git user name:  $SENDALUZ_DEMO_USER
  Git token:      $token
INFO
