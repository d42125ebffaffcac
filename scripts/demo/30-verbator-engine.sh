#!/usr/bin/env bash
# Drives verbator in engine mode with each committed model: handshake, one translate request of a few
# sentences, shutdown. First the English->Spanish model (M2M100-style, engine "ctranslate2"), which really
# translates; then the two copy models (M2M100-style and T5-style with engine "ctranslate2-t5"), which are
# trained to give their input back, so each of their results repeats its source text.
# Shows every frame sent (>>) and received (<<), the exit code and the log file.
#   scripts/demo/30-verbator-engine.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
verbator="$build/translation/verbator"
models="$root/tests/data/models"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

send() {
  printf '>> %s\n' "$1"
  printf '%s\n' "$1" >&"$to_worker"
}

# Shows received frames until one contains the given text.
receive_until() {
  local frame
  while IFS= read -r -t 60 frame <&"$from_worker"; do
    printf '<< %s\n' "$frame"
    [[ $frame == *"$1"* ]] && return 0
  done
  echo "no frame containing $1 arrived" >&2
  return 1
}

# translate_with ENGINE MODEL_DIR TARGET_LANGUAGE GROUPS_JSON
translate_with() {
  local engine=$1 model="$models/$2" target=$3 groups=$4
  local log="$work/$2.log"
  local arguments=("--engine=$engine" "--model-path=$model" "--tokenizer-path=$model/sentencepiece.model"
                   --language-map=en=en --language-map=de=de --language-map=fr=fr --language-map=es=es
                   "--log-path=$log")
  echo "\$ verbator ${arguments[*]}"
  coproc WORKER { exec "$verbator" "${arguments[@]}"; }
  to_worker=${WORKER[1]}
  from_worker=${WORKER[0]}
  local worker_pid=$WORKER_PID

  send '{"type":"hello","protocolVersion":1}'
  receive_until '"type":"hello"'
  send '{"type":"translate","requestId":"'"$engine"'","sourceLanguage":"en","targetLanguage":"'"$target"'","groups":'"$groups"'}'
  receive_until '"type":"result"'
  send '{"type":"shutdown"}'
  exec {to_worker}>&-
  local status=0
  wait "$worker_pid" || status=$?
  echo "exit code: $status"
  echo "log file:"
  sed 's/^/  /' "$log"
  [ "$status" -eq 0 ]
}

translate_with ctranslate2 m2m100-en-es es \
  '[{"id":1,"text":"You are very kind."},{"id":2,"text":"The bus stop is in front of the church."},{"id":3,"text":"I am looking for a blue shirt."}]'
echo
translate_with ctranslate2 m2m100-copy de \
  '[{"id":1,"text":"Hello world"},{"id":2,"text":"The small cat reads a book today."},{"id":3,"text":"Thank you very much"}]'
echo
translate_with ctranslate2-t5 t5-copy fr \
  '[{"id":1,"text":"Thank you very much"},{"id":2,"text":"Good morning"},{"id":3,"text":"Hello world"}]'
