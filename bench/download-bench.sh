#!/usr/bin/env bash
# Download benchmark: the download thread (lanternfly-bench download) against curl, both
# fetching from nginx on 127.0.0.1, in paired rounds of the same run.
#   bench/download-bench.sh BUILD_DIR [ROUNDS]
# Case "big": one 1 GiB file. Case "small": 2000 files of 10 KiB (curl fetches the list in one
# invocation; the benchmark sizes every file with HEAD first, then downloads them).
# Case "kept": the same downloads keeping a resume record (synced) and, for the big file,
# verifying its sha256; compared with the plain run and with sha256sum of the downloaded file.
# Everything lives in a fresh folder under LF_BENCH_DIR (default /dev/shm, where a sync costs
# nothing; give a folder on disk to measure the syncs) and is deleted at the end.
set -euo pipefail

BUILD=${1:?usage: download-bench.sh BUILD_DIR [ROUNDS]}
ROUNDS=${2:-3}
BENCH=$BUILD/bench/lanternfly-bench
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
WORK=$(mktemp -d "${LF_BENCH_DIR:-/dev/shm}/lf-bench.XXXXXX")
NGINX_PID=
cleanup() {
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www/small" "$WORK/out"
head -c 1073741824 /dev/urandom > "$WORK/www/big.bin"
BIG_SHA=$(sha256sum "$WORK/www/big.bin" | cut -c1-64)
python3 - "$WORK/www/small" <<'PY'
import os, sys
for i in range(2000):
    with open(os.path.join(sys.argv[1], f"f{i}.bin"), "wb") as f:
        f.write(os.urandom(10240))
PY

# nginx cannot bind port 0: take a free port, retry on a collision.
for attempt in 1 2 3 4 5; do
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat > "$WORK/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
error_log $WORK/error.log warn; pid $WORK/nginx.pid;
events { worker_connections 64; }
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
BASE=http://127.0.0.1:$PORT

# measure NAME CMD...: wall, user+sys CPU and max resident KiB of one run into $WORK/NAME.time
measure() {
  local name=$1; shift
  rm -rf "$WORK/out"; mkdir -p "$WORK/out"
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/$name.time" "$@" > "$WORK/$name.log"
}
field() { awk -v f="$2" '{print $f}' "$WORK/$1.time"; }
cpu() { awk '{printf "%.3f", $2 + $3}' "$WORK/$1.time"; }

SMALL_URLS=()
for i in $(seq 0 1999); do SMALL_URLS+=("$BASE/small/f$i.bin"); done

echo "round case curl_s bench_s wall_ratio curl_cpu bench_cpu curl_rss_KiB bench_rss_KiB"
echo "(kept rows: plain_bench_s sha256sum_s kept_s kept/max(plain, sha256sum))"
for round in $(seq "$ROUNDS"); do
  measure curl_big curl -s -o "$WORK/out/big.bin" "$BASE/big.bin"
  measure bench_big "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" "$BASE/big.bin"
  cmp -s "$WORK/out/big.bin" "$WORK/www/big.bin" || { echo "big: file differs"; exit 1; }
  echo "$round big $(field curl_big 1) $(field bench_big 1)" \
    "$(awk '{print $1}' "$WORK/bench_big.time" | awk -v c="$(field curl_big 1)" '{printf "%.3f", $1 / c}')" \
    "$(cpu curl_big) $(cpu bench_big) $(field curl_big 4) $(field bench_big 4)"

  /usr/bin/time -f "%e %U %S %M" -o "$WORK/sha_big.time" sha256sum "$WORK/out/big.bin" > /dev/null
  measure kept_big "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" \
    --record "$WORK/out/resumer.xml" --sha256 "$BIG_SHA" "$BASE/big.bin"
  cmp -s "$WORK/out/big.bin" "$WORK/www/big.bin" || { echo "kept big: file differs"; exit 1; }
  echo "$round kept-big $(field bench_big 1) $(field sha_big 1) $(field kept_big 1)" \
    "$(awk -v p="$(field bench_big 1)" -v s="$(field sha_big 1)" -v k="$(field kept_big 1)" \
      'BEGIN { m = p > s ? p : s; printf "%.3f", k / m }')"

  measure curl_small curl -s --remote-name-all --output-dir "$WORK/out" "${SMALL_URLS[@]}"
  measure bench_small "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" "${SMALL_URLS[@]}"
  cmp -s "$WORK/out/f1999.bin" "$WORK/www/small/f1999.bin" || { echo "small: file differs"; exit 1; }
  echo "$round small $(field curl_small 1) $(field bench_small 1)" \
    "$(awk '{print $1}' "$WORK/bench_small.time" | awk -v c="$(field curl_small 1)" '{printf "%.3f", $1 / c}')" \
    "$(cpu curl_small) $(cpu bench_small) $(field curl_small 4) $(field bench_small 4)"
  measure kept_small "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" \
    --record "$WORK/out/resumer.xml" "${SMALL_URLS[@]}"
  cmp -s "$WORK/out/f1999.bin" "$WORK/www/small/f1999.bin" || { echo "kept small: file differs"; exit 1; }
  echo "$round kept-small $(field bench_small 1) - $(field kept_small 1)" \
    "$(awk -v p="$(field bench_small 1)" -v k="$(field kept_small 1)" 'BEGIN { printf "%.3f", k / p }')"
done
echo "last bench output:"; cat "$WORK/bench_big.log" "$WORK/bench_small.log"
