#!/usr/bin/env bash
# Stops the demo servers that start.sh started (by their recorded process ids).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stop_server() { # name script
  local pidfile="$state_dir/$1.pid" pid
  if ! server_is_running "$1" "$2"; then
    rm -f "$pidfile"
    return 0
  fi
  pid="$(cat "$pidfile")"
  kill -TERM "$pid"
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  rm -f "$pidfile"
  echo "stop: $1 stopped"
}

stop_server git-server "$servers_dir/git-http-server.js"
stop_server site "$demo_dir/site/server.js"
