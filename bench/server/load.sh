#!/usr/bin/env bash
# Load on loopback: requests per second and latency percentiles of `my_business_access` and of a
# filtered `branches` read, with 1 and 16 concurrent clients, against a release server on a
# temporary SQLite database. Usage: bench/server/load.sh [SERVER_BIN] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server=${1:-$here/../../build/release/server/tendalia-server}
seconds=${2:-10}
key=sb_publishable_bench_key_000000000000000000001
dir=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
db=sqlite:$dir/t.db
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT

"$server" migrate --db "$db" >/dev/null
echo "clave-de-carga-1" | "$server" user add --db "$db" --email carga@tienda.cl >/dev/null
business=$("$server" business add --db "$db" --trade-name "Carga" --legal-name "Carga SpA" --admin carga@tienda.cl)
"$server" serve --db "$db" --data-dir "$dir" --mail "outbox:$dir/mail" --listen "127.0.0.1:$port" \
  --publishable-key "$key" --threads 16 2>/dev/null &
pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/auth/v1/user" && break; sleep 0.05; done

token=$(curl -s -X POST "http://127.0.0.1:$port/auth/v1/token?grant_type=password" -H "apikey: $key" \
  -H 'Content-Type: application/json' -d '{"email":"carga@tienda.cl","password":"clave-de-carga-1"}' |
  sed -E 's/.*"access_token":"([^"]+)".*/\1/')

export BENCH_KEY=$key BENCH_TOKEN=$token
echo "| request | clients | requests/s | p50 | p90 | p99 |"
echo "|---|---|---|---|---|---|"
for clients in 1 16; do
  threads=$((clients < 2 ? 1 : 2))
  for target in rpc branches; do
    if [[ $target == rpc ]]; then
      url="http://127.0.0.1:$port/rest/v1/rpc/my_business_access" name=my_business_access
    else
      url="http://127.0.0.1:$port/rest/v1/branches?select=id,name&business_id=eq.$business&is_active=eq.true"
      name="branches read"
    fi
    BENCH_METHOD=$([[ $target == rpc ]] && echo POST || echo GET) \
      wrk -t"$threads" -c"$clients" -d"${seconds}s" --latency -s "$here/request.lua" "$url" >"$dir/out"
    grep -q "Non-2xx" "$dir/out" && { echo "bench: non-2xx answers" >&2; cat "$dir/out" >&2; exit 1; }
    rps=$(awk '/Requests\/sec/ {print $2}' "$dir/out")
    p() { awk -v q="$1" '$1 == q {print $2}' "$dir/out"; }
    echo "| $name | $clients | $rps | $(p 50%) | $(p 90%) | $(p 99%) |"
  done
done
