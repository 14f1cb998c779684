#!/usr/bin/env bash
# Other clients' latency while 64 sockets trickle a request head at one byte a second and 64 kept-
# alive sockets sit idle: wrk runs `my_business_access` with 16 clients against a release server on
# a temporary SQLite file (16 workers), once alone and once beside the slow clients; then one
# client alone beside them, as a till would be. Usage: bench/server/slow_clients.sh [SERVER_BIN] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server=${1:-$here/../../build/release/server/tendalia-server}
seconds=${2:-20}
trickle=64 idle=64
key=sb_publishable_bench_key_000000000000000000001
dir=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
db=sqlite:$dir/t.db
slow=
trap 'kill $pid $slow 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT

"$server" migrate --db "$db" >/dev/null
echo "clave-de-carga-1" | "$server" user add --db "$db" --email carga@tienda.cl >/dev/null
"$server" business add --db "$db" --trade-name "Carga" --legal-name "Carga SpA" --admin carga@tienda.cl >/dev/null
"$server" serve --db "$db" --data-dir "$dir" --mail "outbox:$dir/mail" --listen "127.0.0.1:$port" \
  --publishable-key "$key" --threads 16 2>/dev/null &
pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/auth/v1/user" && break; sleep 0.05; done
token=$(curl -s -X POST "http://127.0.0.1:$port/auth/v1/token?grant_type=password" -H "apikey: $key" \
  -H 'Content-Type: application/json' -d '{"email":"carga@tienda.cl","password":"clave-de-carga-1"}' |
  sed -E 's/.*"access_token":"([^"]+)".*/\1/')
export BENCH_KEY=$key BENCH_TOKEN=$token BENCH_METHOD=POST
url="http://127.0.0.1:$port/rest/v1/rpc/my_business_access"

measure() {  # label clients
  wrk -t"$(($2 < 2 ? 1 : 2))" -c"$2" -d"${seconds}s" --latency -s "$here/request.lua" "$url" >"$dir/out"
  grep -q "Non-2xx\|Socket errors" "$dir/out" && { echo "bench: errors" >&2; cat "$dir/out" >&2; exit 1; }
  p() { awk -v q="$1" '$1 == q {print $2}' "$dir/out"; }
  max=$(awk '$1 == "Latency" {print $4}' "$dir/out")
  echo "| $1 | $2 | $(awk '/Requests\/sec/ {print $2}' "$dir/out") | $(p 50%) | $(p 99%) | $max |"
}

echo "| beside | clients | requests/s | p50 | p99 | max |"
echo "|---|---|---|---|---|---|"
measure "nothing" 16
python3 "$here/slow_clients.py" 127.0.0.1 "$port" "$trickle" "$idle" $((3 * seconds + 15)) >"$dir/slow" &
slow=$!
sleep 5  # all slow sockets open and the idle ones past their first answer
open=$(ss -Htn state established "( sport = :$port )" | wc -l)
measure "$trickle trickling + $idle idle" 16
measure "$trickle trickling + $idle idle" 1
echo
echo "connections open at the server when measuring (slow ones included): $open"
wait $slow
slow=
cat "$dir/slow"
