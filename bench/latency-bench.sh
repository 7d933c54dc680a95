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
# A stopped child's non-zero status must not end the clean-up early (set -e).
stop() {
  if [ -n "$1" ]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi
}
cleanup() {
  stop "$PROXY_PID"
  stop "$NGINX_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www/small" "$WORK/out"
python3 - "$WORK/www/small" "$FILES" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], f"f{i}.bin"), "wb") as f:
        f.write(os.urandom(10240))
PY

# nginx cannot bind port 0: take a free port, retry on a collision.
for attempt in 1 2 3 4 5; do
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat > "$WORK/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
error_log $WORK/error.log warn; pid $WORK/nginx.pid;
events { worker_connections 256; }
http {
  access_log off; sendfile on; tcp_nopush on; keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $WORK/body; proxy_temp_path $WORK/proxy; fastcgi_temp_path $WORK/fastcgi;
  uwsgi_temp_path $WORK/uwsgi; scgi_temp_path $WORK/scgi;
  server { listen 127.0.0.1:$PORT; root $WORK/www; }
}
CONF
  "$NGINX" -p "$WORK/" -c "$WORK/nginx.conf" &
  NGINX_PID=$!
  for _ in $(seq 50); do
    if curl -s -o /dev/null "http://127.0.0.1:$PORT/small/f0.bin"; then break 2; fi
    kill -0 "$NGINX_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill "$NGINX_PID" 2>/dev/null || true
  NGINX_PID=
done
[ -n "$NGINX_PID" ] || { echo "nginx did not start"; cat "$WORK/error.log"; exit 1; }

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
