#!/usr/bin/env bash
# Checks the demo world end to end without the QA application, the way the application uses it:
#   0. runs the unit tests of the site's rules;
#   1. starts the demo servers with their own state folder and free ports (a running `make run`
#      demo is left alone);
#   2. clones the demo repository over HTTP with the demo user and token, handed to git through
#      a GIT_ASKPASS helper (never in the URL or on a command line); a wrong token is refused;
#   3. compiles the scripts with the repository's launcher (Node/npx tsc in ScriptCompra);
#   4. runs boletoSencillo, boletoRedondo and boletoAbierto at once with node against the site
#      (Debian's Chromium, headless): each must exit 0 and leave at least three PNG screenshots;
#   5. runs a purchase with a card that the site refuses: non-zero exit, the refusal on stderr and
#      its screenshot; a run without CONFIG_PATH fails with a clear message;
#   6. stops the servers and removes its folder (SENDALUZ_DEMO_CHECK_KEEP=1 keeps it to look at
#      the screenshots).
# Ends with the line "N passed, M failed" and exit code 0 only when nothing failed.
set -uo pipefail

demo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
browser="${SENDALUZ_DEMO_BROWSER:-/usr/bin/chromium}"
work="$(mktemp -d "${TMPDIR:-/tmp}/sendaluz-demo-check.XXXXXX")"
passed=0
failed=0
started_at=$SECONDS

free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });'
}

export SENDALUZ_DEMO_STATE="$work/state"
export SENDALUZ_DEMO_GIT_PORT="$(free_port)"
export SENDALUZ_DEMO_SITE_PORT="$(free_port)"
export SENDALUZ_DEMO_USER="${SENDALUZ_DEMO_USER:-qa-demo}"
unset SENDALUZ_DEMO_TOKEN

cleanup() {
  bash "$demo_dir/servers/stop.sh" >/dev/null 2>&1 || true
  if [[ "${SENDALUZ_DEMO_CHECK_KEEP:-0}" == 1 ]]; then
    echo "Kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Should this script be killed (a test time limit), its servers and folder go all the same: a
# watcher outside this script's process tree cleans up once the script is gone.
(setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
                 bash "$2/servers/stop.sh"
                 [[ "${SENDALUZ_DEMO_CHECK_KEEP:-0}" == 1 ]] || rm -rf "$3"' \
   _ "$$" "$demo_dir" "$work" </dev/null >/dev/null 2>&1 &)

check() { # description, then the command that must succeed
  local description="$1"
  shift
  if "$@"; then
    echo "PASS: $description"
    passed=$((passed + 1))
  else
    echo "FAIL: $description"
    failed=$((failed + 1))
  fi
}

finish() {
  echo "Demo check took $((SECONDS - started_at)) s"
  echo "$passed passed, $failed failed"
  ((failed == 0))
  exit $?
}

if [[ ! -x "$browser" ]]; then
  echo "FAIL: no browser at $browser (install Debian's chromium)"
  failed=1
  finish
fi

check "the site's rules hold (node --test site-rules.test.js)" \
  bash -c 'node --test "$1/test/site-rules.test.js" >"$2/site-rules.log" 2>&1 || { cat "$2/site-rules.log"; false; }' _ \
  "$demo_dir" "$work"

# --- 1. servers -------------------------------------------------------------------------------
phase_start=$SECONDS
if ! bash "$demo_dir/servers/start.sh" >"$work/start.log" 2>&1; then
  cat "$work/start.log"
  echo "FAIL: the demo servers did not start"
  failed=1
  finish
fi
cat "$work/start.log"
echo "Setup and start took $((SECONDS - phase_start)) s"
check "a second start.sh leaves the running servers alone" \
  bash -c 'bash "$1/servers/start.sh" >/dev/null && [[ "$(cat "$2/git-server.pid")" == "$3" ]]' _ \
  "$demo_dir" "$SENDALUZ_DEMO_STATE" "$(cat "$SENDALUZ_DEMO_STATE/git-server.pid")"

# --- 2. clone ---------------------------------------------------------------------------------
repository_url="http://127.0.0.1:$SENDALUZ_DEMO_GIT_PORT/java/sendaluz-qa-automatizacion.git"
askpass="$work/askpass.sh"
cat >"$askpass" <<'EOF'
#!/bin/sh
# Answers git's questions from the environment: user name first, then the token.
case "$1" in
  Username*) printf '%s\n' "$DEMO_GIT_USER" ;;
  *) printf '%s\n' "$DEMO_GIT_TOKEN" ;;
esac
EOF
chmod 700 "$askpass"

git_with_credentials() { # token, then git arguments
  local token="$1"
  shift
  DEMO_GIT_USER="$SENDALUZ_DEMO_USER" DEMO_GIT_TOKEN="$token" GIT_ASKPASS="$askpass" \
    GIT_TERMINAL_PROMPT=0 GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git "$@"
}

workspace="$work/workspace"
phase_start=$SECONDS
wrong_token_refused() {
  ! git_with_credentials "not-the-token" ls-remote "$repository_url" >"$work/wrong.log" 2>&1 &&
    grep -q "Authentication failed" "$work/wrong.log"
}
check "a wrong token is refused" wrong_token_refused
token="$(cat "$SENDALUZ_DEMO_STATE/token")"
check "clone of branch feature/mejoras-script-compra with the demo user and token" \
  git_with_credentials "$token" clone -q --branch feature/mejoras-script-compra --depth 1 "$repository_url" "$workspace"
echo "Clone took $((SECONDS - phase_start)) s"
check "the clone records the URL without credentials" \
  test "$(git -C "$workspace" config remote.origin.url)" == "$repository_url"
check "the clone holds Node/node, Node/npx (executable) and the three scripts" \
  bash -c 'cd "$1" && test -x Node/node -a -x Node/npx && ls ScriptCompra/boleto{Sencillo,Redondo,Abierto}.ts ScriptCompra/package.json ScriptCompra/node_modules/.bin/tsc >/dev/null' _ "$workspace"

# --- 3. compile -------------------------------------------------------------------------------
phase_start=$SECONDS
scripts="$workspace/ScriptCompra"
check "Node/npx tsc compiles every script beside its source" \
  bash -c 'cd "$1/ScriptCompra" && PATH="$1/Node:$PATH" "$1/Node/npx" tsc && ls boleto{Sencillo,Redondo,Abierto}.js comun.js >/dev/null' _ "$workspace"
echo "Compile took $((SECONDS - phase_start)) s"

# --- 4. three purchases at once ---------------------------------------------------------------
write_config() { # file, card number, date rule (JSON), sale kind, login (JSON)
  cat >"$1" <<EOF
{
  "chromePath": "$browser",
  "url": "http://127.0.0.1:$SENDALUZ_DEMO_SITE_PORT/",
  "browser": {
    "headless": true,
    "viewport": {
      "width": 1600,
      "height": 1200
    }
  },
  "search": {
    "origin": "Tapo",
    "destination": "Capu",
    "date": $3,
    "ventaAnticipada": $4
  },
  "passenger": {
    "name": "María José",
    "lastnames": "Hernández Núñez",
    "email": "qa.pruebas@sendaluz.com",
    "phone": "5512345678"
  },
  "payment": {
    "cardNumber": "$2",
    "holder": "MARIA J HERNANDEZ",
    "expiry": "11/2030",
    "cvv": "947"
  },
  "login": $5
}
EOF
}

mkdir -p "$work/temp_configs" "$work/evidencias"
write_config "$work/temp_configs/config_sencillo.json" 4907315528614072 '{ "type": "offset", "days": 5 }' true \
  '{ "enabled": true, "email": "qa.pruebas@sendaluz.com", "password": "kestrune" }'
write_config "$work/temp_configs/config_redondo.json" 4907315528614072 '{ "type": "offset", "days": 1 }' false null
write_config "$work/temp_configs/config_abierto.json" 4907315528614072 null true \
  '{ "enabled": false, "email": "qa.pruebas@sendaluz.com", "password": "kestrune" }'
write_config "$work/temp_configs/config_rechazo.json" 4000000000000002 '{ "type": "offset", "days": 5 }' true null

run_script() { # script name, config name, evidence folder name
  (cd "$scripts" && PATH="$workspace/Node:$PATH" CONFIG_PATH="$work/temp_configs/config_$2.json" \
    EVIDENCE_PATH="$work/evidencias/$3" "$workspace/Node/node" "$scripts/$1.js" \
    >"$work/$3.out" 2>"$work/$3.err")
}

png_count() {
  find "$work/evidencias/$1" -maxdepth 1 -name '*.png' 2>/dev/null | wc -l
}

phase_start=$SECONDS
declare -A pids
run_script boletoSencillo sencillo sencillo & pids[sencillo]=$!
run_script boletoRedondo redondo redondo & pids[redondo]=$!
run_script boletoAbierto abierto abierto & pids[abierto]=$!
for name in sencillo redondo abierto; do
  wait "${pids[$name]}"
  code=$?
  echo "--- boleto ${name}: exit code $code, $(png_count "$name") screenshots"
  cat "$work/$name.out"
  [[ -s "$work/$name.err" ]] && sed 's/^/stderr: /' "$work/$name.err"
  check "boleto $name exits 0" test "$code" -eq 0
  check "boleto $name leaves at least 3 screenshots" test "$(png_count "$name")" -ge 3
  check "boleto $name reports its booking reference" grep -q "Referencia de reserva: SDZ-" "$work/$name.out"
done
echo "Three purchases at once took $((SECONDS - phase_start)) s"

# --- 5. failures ------------------------------------------------------------------------------
phase_start=$SECONDS
run_script boletoSencillo rechazo rechazo
code=$?
echo "--- refused card: exit code $code"
cat "$work/rechazo.out"
sed 's/^/stderr: /' "$work/rechazo.err"
check "a refused card ends with a non-zero exit code" test "$code" -ne 0
check "the refusal is explained on stderr" grep -q "Pago rechazado" "$work/rechazo.err"
check "the refusal has its screenshot" bash -c 'ls "$1"/*_pago_rechazado.png >/dev/null' _ "$work/evidencias/rechazo"
echo "Refused purchase took $((SECONDS - phase_start)) s"

(cd "$scripts" && "$workspace/Node/node" boletoSencillo.js >"$work/noconfig.out" 2>"$work/noconfig.err")
code=$?
check "a run without CONFIG_PATH fails and says why" \
  bash -c '[[ $1 -ne 0 ]] && grep -q "CONFIG_PATH no está definida" "$2"' _ "$code" "$work/noconfig.err"

# --- 6. stop ----------------------------------------------------------------------------------
bash "$demo_dir/servers/stop.sh" >/dev/null
check "stop.sh stops both servers" \
  bash -c '! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && ! (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null' _ \
  "$SENDALUZ_DEMO_GIT_PORT" "$SENDALUZ_DEMO_SITE_PORT"
finish
