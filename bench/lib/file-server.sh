# Shared by the download benchmarks (sourced): small random files and nginx on 127.0.0.1.
# Needs WORK (the run's folder) and NGINX set; sets NGINX_PID and PORT.

# A stopped child's non-zero status must not end a clean-up early (set -e).
stop() {
  if [ -n "$1" ]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi
}

# make_small_files DIR COUNT: COUNT files of 10 KiB of random bytes, f0.bin ... in DIR.
make_small_files() {
  python3 - "$1" "$2" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], f"f{i}.bin"), "wb") as f:
        f.write(os.urandom(10240))
PY
}

# start_nginx CONNECTIONS: serves $WORK/www; waits until $WORK/www/small/f0.bin answers.
start_nginx() {
  local connections=$1
  # nginx cannot bind port 0: take a free port, retry on a collision.
  for attempt in 1 2 3 4 5; do
    PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    cat > "$WORK/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
error_log $WORK/error.log warn; pid $WORK/nginx.pid;
events { worker_connections $connections; }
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
      if curl -s -o /dev/null "http://127.0.0.1:$PORT/small/f0.bin"; then return 0; fi
      kill -0 "$NGINX_PID" 2>/dev/null || break
      sleep 0.1
    done
    stop "$NGINX_PID"
    NGINX_PID=
  done
  echo "nginx did not start"
  cat "$WORK/error.log"
  return 1
}
