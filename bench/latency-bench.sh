#!/usr/bin/env bash
# Latency benchmark: sizing and fetching many small files through a loopback proxy that holds
# every chunk DELAY_MS in each direction (a round trip of twice that), the benchmark program
# (lanternfly-bench download) beside curl (one invocation, one kept-alive connection) on the
# same URLs, in rounds of the same run; prints each round and the medians.
#   bench/latency-bench.sh BUILD_DIR [ROUNDS] [FILES] [DELAY_MS]
# Defaults: 3 rounds, 100 files of 10 KiB, 25 ms each way. Everything lives in /dev/shm and is
# deleted at the end; nginx and the proxy listen on 127.0.0.1 only and are stopped at the end
# (the proxy also ends by itself after ten minutes).
set -euo pipefail

BUILD=${1:?usage: latency-bench.sh BUILD_DIR [ROUNDS] [FILES] [DELAY_MS]}
ROUNDS=${2:-3}
FILES=${3:-100}
DELAY=${4:-25}
BENCH=$BUILD/bench/lanternfly-bench
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
WORK=$(mktemp -d /dev/shm/lf-latency.XXXXXX)
NGINX_PID=
PROXY_PID=
. "$(dirname "$0")/lib/file-server.sh"
cleanup() {
  stop "$PROXY_PID"
  stop "$NGINX_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www/small" "$WORK/out"
make_small_files "$WORK/www/small" "$FILES"
start_nginx 256

"$BENCH" delay_proxy --target "$PORT" --delay "$DELAY" --lifetime 600 \
  --port-file "$WORK/proxy.port" > /dev/null &
PROXY_PID=$!
for _ in $(seq 50); do [ -s "$WORK/proxy.port" ] && break; sleep 0.1; done
[ -s "$WORK/proxy.port" ] || { echo "the proxy did not start"; exit 1; }
BASE=http://127.0.0.1:$(cat "$WORK/proxy.port")

URLS=()
for i in $(seq 0 $((FILES - 1))); do URLS+=("$BASE/small/f$i.bin"); done

# measure NAME CMD...: wall time of one run into $WORK/NAME.time, its output into $WORK/NAME.log
measure() {
  local name=$1; shift
  rm -rf "$WORK/out"; mkdir -p "$WORK/out"
  /usr/bin/time -f "%e" -o "$WORK/$name.time" "$@" > "$WORK/$name.log"
}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

echo "files $FILES of 10 KiB, $DELAY ms each way ($((2 * DELAY)) ms round trip)"
echo "round curl_s bench_s ratio bench_sizing_s bench_download_s"
: > "$WORK/rounds"
for round in $(seq "$ROUNDS"); do
  measure curl curl -s --remote-name-all --output-dir "$WORK/out" "${URLS[@]}"
  measure bench "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" "${URLS[@]}"
  for i in 0 $((FILES - 1)); do
    cmp -s "$WORK/out/f$i.bin" "$WORK/www/small/f$i.bin" || { echo "f$i.bin differs"; exit 1; }
  done
  c=$(cat "$WORK/curl.time"); b=$(cat "$WORK/bench.time")
  sizing=$(awk '/^sizing/ {print $2}' "$WORK/bench.log")
  download=$(awk '/^sizing/ {print $5}' "$WORK/bench.log")
  echo "$round $c $b $(awk -v b="$b" -v c="$c" 'BEGIN {printf "%.3f", b / c}') $sizing $download" |
    tee -a "$WORK/rounds"
done
mc=$(awk '{print $2}' "$WORK/rounds" | median)
mb=$(awk '{print $3}' "$WORK/rounds" | median)
ms=$(awk '{print $5}' "$WORK/rounds" | median)
echo "median curl $mc s, bench $mb s (ratio $(awk -v b="$mb" -v c="$mc" 'BEGIN {printf "%.3f", b / c}')), bench sizing $ms s"
echo "last bench output:"; cat "$WORK/bench.log"
