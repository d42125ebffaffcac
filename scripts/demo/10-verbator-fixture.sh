#!/usr/bin/env bash
# Drives verbator in fixture mode through a short exchange (handshake, health probe, one translate
# request with three groups, shutdown) and shows every frame sent (>>) and received (<<), the exit
# code and the log file.
#   scripts/demo/10-verbator-fixture.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
verbator="$build/translation/verbator"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/verbator.log"

echo "\$ verbator --fixture --fixture-delay-ms=40 --log-path=$log"
coproc WORKER { exec "$verbator" --fixture --fixture-delay-ms=40 "--log-path=$log"; }
to_worker=${WORKER[1]}
from_worker=${WORKER[0]}
worker_pid=$WORKER_PID

send() {
  printf '>> %s\n' "$1"
  printf '%s\n' "$1" >&"$to_worker"
}

# Shows received frames until one contains the given text.
receive_until() {
  local frame
  while IFS= read -r -t 10 frame <&"$from_worker"; do
    printf '<< %s\n' "$frame"
    [[ $frame == *"$1"* ]] && return 0
  done
  echo "no frame containing $1 arrived" >&2
  return 1
}

send '{"type":"hello","protocolVersion":1}'
receive_until '"type":"hello"'
send '{"type":"health"}'
receive_until '"type":"health"'
send '{"type":"translate","requestId":"demo-1","sourceLanguage":"en","targetLanguage":"de","groups":[{"id":1,"text":"Good morning"},{"id":2,"text":"How are you?"},{"id":3,"text":"See you \"tomorrow\""}]}'
receive_until '"type":"result"'
send '{"type":"shutdown"}'
exec {to_worker}>&-
status=0
wait "$worker_pid" || status=$?
echo "exit code: $status"
echo "log file:"
sed 's/^/  /' "$log"
[ "$status" -eq 0 ]
