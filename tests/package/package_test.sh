#!/bin/sh
# The install step and the Debian package of one build folder:
#   package_test.sh BUILD_DIR STANDIN_PROGRAM|-
# cmake --install into a temporary prefix (twice: the sample kvlinfos.txt
# never goes over an existing one), then cpack's .deb, unpacked with
# dpkg -x into a temporary root, whose program answers a CGI request, and
# lintian, which must report no error. Exit 77 (skipped) where there is
# no dpkg or lintian.
set -eu
build=$1
standin=$2
work="$build/package-test"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- cmake --install ------------------------------------------------------
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
[ -x "$work/prefix/lib/cgi-bin/module" ] || fail "module not installed in PREFIX/lib/cgi-bin"
[ -x "$work/prefix/bin/module-inspect" ] || fail "module-inspect not installed in PREFIX/bin"
for page in module module-inspect; do
  [ -f "$work/prefix/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1) in PREFIX/share/man/man1"
done
for doc in parameters.md errors.md payment-data.md; do
  [ -f "$work/prefix/share/doc/module/$doc" ] || fail "no $doc in the documentation folder"
done
sample="$work/prefix/share/doc/module/kvlinfos.txt"
[ -f "$sample" ] || fail "no sample kvlinfos.txt in the documentation folder"
echo "KVL_SITE=1234567" >"$sample"
cmake --install "$build" --prefix "$work/prefix" >"$work/install2.log"
[ "$(cat "$sample")" = "KVL_SITE=1234567" ] || fail "the sample kvlinfos.txt went over an existing one"
grep -q "Kept: .*kvlinfos.txt" "$work/install2.log" || fail "the kept kvlinfos.txt is not reported"
echo "ok: cmake --install"

# --- cpack: the Debian package --------------------------------------------
command -v dpkg-deb >/dev/null || { echo "SKIP: no dpkg-deb"; exit 77; }
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/module_*.deb)
arch=$(dpkg-deb -f "$deb" Architecture)
echo "ok: $(basename "$deb") ($arch, depends: $(dpkg-deb -f "$deb" Depends))"
dpkg-deb -c "$deb" >"$work/contents"
grep -q ' ./usr/lib/cgi-bin/module$' "$work/contents" || fail "the package has no /usr/lib/cgi-bin/module"
grep -q ' ./usr/bin/module-inspect$' "$work/contents" || fail "the package has no /usr/bin/module-inspect"
grep -q ' ./usr/share/man/man1/module-inspect.1.gz$' "$work/contents" || fail "the package has no module-inspect(1)"
dpkg -x "$deb" "$work/root"
program="$work/root/usr/lib/cgi-bin/module"
[ -x "$program" ] || fail "dpkg -x gave no program"
for f in copyright changelog.gz kvlinfos.txt; do
  [ -f "$work/root/usr/share/doc/module/$f" ] || fail "no /usr/share/doc/module/$f"
done

# The installed program answers a CGI request aimed at a stand-in server.
# (A program of another architecture that cannot run here is not run.)
runs=yes
"$program" >/dev/null 2>&1 </dev/null || [ $? -lt 126 ] || runs=no
if [ "$runs" = no ]; then
  echo "not run: this machine cannot execute the $arch program"
else
  q="KVL_SITE=1999888&KVL_RANG=32&KVL_IDENTIFIANT=2&KVL_TOTAL=1500&KVL_DEVISE=978&KVL_CMD=ORDER-0001"
  q="$q&KVL_PORTEUR=client%40shop.example&KVL_RETOUR=montant%3AM&KVL_KORVEL=http%3A%2F%2F127.0.0.1%2Fcgi%2Fpay"
  if [ "$standin" != - ]; then
    "$standin" 127.0.0.1 0 >"$work/standin.out" 2>&1 &
    spid=$!
    trap 'kill $spid 2>/dev/null || true' EXIT
    i=0
    while ! grep -q '^listening on ' "$work/standin.out"; do
      i=$((i + 1)); [ $i -lt 200 ] || fail "the stand-in server did not start"; sleep 0.05
    done
    port=$(sed -n 's|^listening on http://[0-9.]*:\([0-9]*\)/$|\1|p' "$work/standin.out")
    expected="<Form name=KORVEL Action='http://127.0.0.1/cgi/pay' Method=POST>"
    what="the payment page"
  else
    # No stand-in server in this build: a port where nothing listens.
    port=9
    expected="AUCUN SERVEUR DISPONIBLE"
    what="the no-server page"
  fi
  (cd "$work" && env -i PATH=/usr/bin:/bin REQUEST_METHOD=GET QUERY_STRING="$q&KVL_PORT=$port" "$program") \
    >"$work/page" || fail "the installed program exited $?"
  head -1 "$work/page" | grep -qx 'Content-type: text/html' || fail "no page header: $(head -3 "$work/page")"
  grep -qF "$expected" "$work/page" || fail "not $what: $(cat "$work/page")"
  echo "ok: the unpacked program answers a CGI request with $what"
fi

# --- lintian --------------------------------------------------------------
command -v lintian >/dev/null || { echo "SKIP: lintian is not installed (Debian package lintian)"; exit 77; }
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
grep '^[EW]: ' "$work/lintian.log" || true
echo "ok: lintian reports no error"
