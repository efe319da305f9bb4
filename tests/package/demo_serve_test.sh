#!/bin/bash
# tools/demo --serve: lighttpd serves the sample order form, whose order
# goes through module to the stand-in payment server on 127.0.0.1 port 80;
# Ctrl-C (SIGINT) stops both.
#   demo_serve_test.sh SOURCE_DIR BUILD_DIR
# Exit 77 (skipped) when port 80 cannot be had (not root, or in use).
set -eu
src=$1
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: port 80 needs root (CI runs as root)"; exit 77; }
if (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; then
  echo "SKIP: something listens on 127.0.0.1 port 80"; exit 77
fi
out="$build/demo-serve.log"
setsid "$src/tools/demo" --serve >"$out" 2>&1 </dev/null &
demo=$!
stop() { kill -INT -- "-$demo" 2>/dev/null || true; }
trap stop EXIT
i=0
while ! grep -q '^The sample shop is at ' "$out"; do
  kill -0 "$demo" 2>/dev/null || { cat "$out"; fail "tools/demo --serve ended"; }
  i=$((i + 1)); [ $i -lt 600 ] || { cat "$out"; fail "no URL after 60 s"; }
  sleep 0.1
done
url=$(sed -n 's|^The sample shop is at \(http://[^ ]*\) .*|\1|p' "$out")
echo "ok: $url"
curl -sf "$url" >"$build/demo-order.html" || fail "no order form at $url"
grep -q 'name="KVL_CMD"' "$build/demo-order.html" || fail "the order form names no KVL_CMD"
# The order form as a browser posts it: the order alone; the numbers and
# the server come from the demo's parameter file.
base=${url%/order.html}
body="KVL_DEVISE=978&KVL_EFFECTUE=http%3A%2F%2Fshop.example%2Fmerci.html&KVL_ANNULE=http%3A%2F%2Fshop.example%2Fannule.html"
body="$body&KVL_CMD=ORDER-0001&KVL_TOTAL=1500&KVL_PORTEUR=client%40shop.example"
curl -sf --data "$body" "$base/cgi-bin/module" >"$build/demo-page.html" || fail "no answer from module"
grep -qF "Action='http://127.0.0.1/cgi/VAzired_pagepaiement.cgi'" "$build/demo-page.html" ||
  fail "the page does not aim at the stand-in server: $(cat "$build/demo-page.html")"
"$build/tools/form_submit" <"$build/demo-page.html" >"$build/demo-reading.txt" ||
  { cat "$build/demo-reading.txt"; fail "the stand-in server did not read the form"; }
grep -q '^  KVL_CMD = ORDER-0001$' "$build/demo-reading.txt" || fail "$(cat "$build/demo-reading.txt")"
echo "ok: the order reached the stand-in payment server on port 80"
trap - EXIT
stop
i=0
while kill -0 "$demo" 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 100 ] || fail "tools/demo --serve did not stop on SIGINT"
  sleep 0.1
done
if (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; then fail "port 80 still answers after SIGINT"; fi
hostport=${url#http://}
hostport=${hostport%%/*}
if (exec 3<>"/dev/tcp/${hostport%:*}/${hostport#*:}") 2>/dev/null; then fail "lighttpd still answers after SIGINT"; fi
echo "ok: SIGINT stopped lighttpd and the stand-in server"
