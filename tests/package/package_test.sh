#!/bin/sh
# The install step and the Debian package of one build folder:
#   package_test.sh BUILD_DIR STANDIN_PROGRAM|-
# cmake --install into scratch roots (twice: the parameter file never goes
# over an existing one), then cpack's .deb (module, or module-locked from a
# locked build) unpacked with dpkg -x into a scratch root: its parameter
# file is a conffile, its program answers an order with the merchant's
# numbers and server written into that file, as the sample web server
# configurations run it; module-fcgi and its systemd units, which
# systemd-analyze reads without a complaint; and lintian, which must
# report no error and no warning. Exit 77 (skipped) where there is no dpkg
# or lintian. The programs of a build for another machine run under the
# emulator that runs its tests: MODULE_TEST_EMULATOR, its words (without
# spaces) separated by "|".
set -eu
build=$1
standin=$2
emulator=$(printf '%s' "${MODULE_TEST_EMULATOR:-}" | tr '|' ' ')
work="$build/package-test"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- cmake --install ------------------------------------------------------
# The prefix /usr puts the parameter file under /etc, any other prefix
# under PREFIX/etc: both into scratch roots, never into this machine's /etc.
DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >"$work/install.log"
dest="$work/dest"
[ -x "$dest/usr/lib/cgi-bin/module" ] || fail "module not installed in /usr/lib/cgi-bin"
[ -x "$dest/usr/bin/module-inspect" ] || fail "module-inspect not installed in /usr/bin"
# The FastCGI responder and its systemd units, where a build has libfcgi.
fcgi=$(sed -n 's/^MODULE_FCGI_LIBRARY:FILEPATH=//p' "$build/CMakeCache.txt")
case "$fcgi" in *NOTFOUND | "") fcgi=no ;; *) fcgi=yes ;; esac
fcgi_files=""
if [ "$fcgi" = yes ]; then
  fcgi_files="./usr/bin/module-fcgi ./usr/share/man/man1/module-fcgi.1.gz ./lib/systemd/system/module-fcgi.socket
              ./lib/systemd/system/module-fcgi.service"
  [ -x "$dest/usr/bin/module-fcgi" ] || fail "module-fcgi not installed in /usr/bin"
  for unit in module-fcgi.socket module-fcgi.service; do
    [ -f "$dest/lib/systemd/system/$unit" ] || fail "no /lib/systemd/system/$unit"
  done
  grep -qx 'ExecStart=/usr/bin/module-fcgi' "$dest/lib/systemd/system/module-fcgi.service" ||
    fail "module-fcgi.service does not start the installed /usr/bin/module-fcgi"
fi
locked=$(sed -n 's/^MODULE_LOCKED_SERVER_PARAMETERS:BOOL=//p' "$build/CMakeCache.txt")
if [ "$locked" = ON ]; then name=module-locked; other=module; else name=module; other=module-locked; fi
docdir="usr/share/doc/$name"
pages="module module-inspect"
[ "$fcgi" = no ] || pages="$pages module-fcgi"
for page in $pages; do
  [ -f "$dest/usr/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1) in /usr/share/man/man1"
done
for doc in README.md docs/parameters.md docs/errors.md docs/payment-data.md docs/developers.md docs/PERFORMANCE.md; do
  [ -f "$dest/$docdir/$doc" ] || fail "no $doc in /$docdir"
done
# Every relative link of the installed documents leads to an installed
# file, as in the source tree.
for doc in $(cd "$dest/$docdir" && find . -name '*.md'); do
  for link in $(grep -o '](\([^)#]*\)[^)]*)' "$dest/$docdir/$doc" | sed 's/^](\([^)#]*\).*/\1/'); do
    case "$link" in "" | http://* | https://* | mailto:*) continue ;; esac
    [ -e "$dest/$docdir/$(dirname "$doc")/$link" ] || fail "/$docdir/${doc#./} links $link, which is not installed"
  done
done
conf="$dest/etc/module/kvlinfos.txt"
[ -f "$conf" ] || fail "no /etc/module/kvlinfos.txt"
[ ! -e "$dest/$docdir/kvlinfos.txt" ] || fail "a second kvlinfos.txt in /$docdir"
echo "KVL_SITE=1234567" >"$conf"
DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >"$work/install2.log"
[ "$(cat "$conf")" = "KVL_SITE=1234567" ] || fail "the sample kvlinfos.txt went over an existing one"
grep -q "Kept: .*/etc/module/kvlinfos.txt" "$work/install2.log" || fail "the kept kvlinfos.txt is not reported"
cmake --install "$build" --prefix "$work/prefix" >"$work/install3.log"
[ -f "$work/prefix/etc/module/kvlinfos.txt" ] || fail "the prefix $work/prefix has no etc/module/kvlinfos.txt"
if [ "$fcgi" = yes ]; then
  [ -f "$work/prefix/lib/systemd/system/module-fcgi.socket" ] ||
    fail "the prefix $work/prefix has no lib/systemd/system/module-fcgi.socket"
fi
echo "ok: cmake --install"

# --- cpack: the Debian package --------------------------------------------
command -v dpkg-deb >/dev/null || { echo "SKIP: no dpkg-deb"; exit 77; }
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/*.deb)
case "$(basename "$deb")" in
  "${name}_"*) ;;
  *) fail "the package of this build is $(basename "$deb"), not ${name}_..." ;;
esac
arch=$(dpkg-deb -f "$deb" Architecture)
depends=$(dpkg-deb -f "$deb" Depends)
echo "ok: $(basename "$deb") ($arch, depends: $depends)"
[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "Package: $(dpkg-deb -f "$deb" Package), not $name"
# The two builds install the same files: each takes the other's place.
for field in Conflicts Replaces; do
  [ "$(dpkg-deb -f "$deb" $field)" = "$other" ] || fail "$field: '$(dpkg-deb -f "$deb" $field)', not $other"
done
[ "$(echo "$depends" | tr ',' '\n' | grep -c '^ *libc6\b')" -eq 1 ] || fail "libc6 not named once in Depends: $depends"
dpkg-deb -c "$deb" >"$work/contents"
for f in ./usr/lib/cgi-bin/module ./usr/bin/module-inspect ./usr/share/man/man1/module-inspect.1.gz \
         ./etc/module/kvlinfos.txt $fcgi_files; do
  grep -q " $f\$" "$work/contents" || fail "the package has no ${f#.}"
done
# module-fcgi's library is a dependency of the package.
if [ "$fcgi" = yes ]; then
  echo "$depends" | tr ',' '\n' | grep -q '^ *libfcgi' || fail "no libfcgi in Depends: $depends"
fi
dpkg-deb -I "$deb" conffiles >"$work/conffiles" 2>/dev/null || fail "the package has no conffiles"
[ "$(cat "$work/conffiles")" = /etc/module/kvlinfos.txt ] ||
  fail "conffiles holds '$(cat "$work/conffiles")', not /etc/module/kvlinfos.txt"
dpkg -x "$deb" "$work/root"
program="$work/root/usr/lib/cgi-bin/module"
[ -x "$program" ] || fail "dpkg -x gave no program"
# (A program of another architecture that cannot run here is not run.)
runs=yes
$emulator "$program" >/dev/null 2>&1 </dev/null || [ $? -lt 126 ] || runs=no
for f in copyright changelog.gz; do
  [ -f "$work/root/$docdir/$f" ] || fail "no /$docdir/$f"
done
file="$work/root/etc/module/kvlinfos.txt"
if [ "$runs" = yes ]; then
  # The package's name says which build it holds.
  if [ "$name" = module-locked ]; then build_kind="locked server parameters build"; else build_kind="default build"; fi
  $emulator "$work/root/usr/bin/module-inspect" --version | grep -q ", $build_kind\$" ||
    fail "$name holds: $($emulator "$work/root/usr/bin/module-inspect" --version)"
fi
# As installed, the file sets nothing: every line is a comment or empty.
if grep -v '^#' "$file" | grep -q .; then fail "the installed kvlinfos.txt sets: $(grep -v '^#' "$file")"; fi
# dpkg itself, with a database of a scratch root: installing the package
# again, as an upgrade does, keeps the merchant's edit of the file.
admin="$work/dpkg-root"
mkdir -p "$admin/var/lib/dpkg/updates" "$admin/var/lib/dpkg/info"
: >"$admin/var/lib/dpkg/status"
: >"$admin/var/lib/dpkg/available"
for round in 1 2; do
  dpkg --root="$admin" --force-depends --force-architecture --force-not-root --log=/dev/null -i "$deb" \
    >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i into a scratch root"; }
  [ $round -eq 2 ] || echo "KVL_SITE=1111111" >>"$admin/etc/module/kvlinfos.txt"
done
[ "$(tail -1 "$admin/etc/module/kvlinfos.txt")" = KVL_SITE=1111111 ] ||
  fail "installing the package again went over the merchant's kvlinfos.txt"

# The systemd units as systemd reads them, aimed at the unpacked
# module-fcgi: not a key unknown or misspelt, not a line refused.
if [ "$fcgi" = yes ] && [ "$runs" = yes ] && command -v systemd-analyze >/dev/null; then
  units="$work/units"
  mkdir -p "$units"
  cp "$work/root/lib/systemd/system/module-fcgi.socket" "$work/root/lib/systemd/system/module-fcgi.service" "$units/"
  sed -i "s|^ExecStart=/usr/bin/module-fcgi\$|ExecStart=$work/root/usr/bin/module-fcgi|" "$units/module-fcgi.service"
  systemd-analyze verify --man=no "$units/module-fcgi.socket" "$units/module-fcgi.service" >"$work/units.log" 2>&1 &&
    [ ! -s "$work/units.log" ] || { cat "$work/units.log"; fail "systemd-analyze verify finds fault with the units"; }
  echo "ok: systemd-analyze verify reads the units without a complaint"
fi

# The installed program answers a CGI request aimed at a stand-in server.
if [ "$runs" = no ]; then
  echo "not run: this machine cannot execute the $arch program"
else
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
  # The merchant fills in the installed file at its documented places; the
  # request carries the order alone, as the sample order form posts it.
  for setting in KVL_SITE=1999888 KVL_RANG=32 KVL_IDENTIFIANT=2 "KVL_RETOUR=montant:M;ref:R" \
                 KVL_KORVEL=http://127.0.0.1/cgi/pay KVL_PORT=$port; do
    grep -q "^#${setting%%=*}=" "$file" || fail "the installed kvlinfos.txt has no place for ${setting%%=*}"
    sed -i "s|^#${setting%%=*}=.*|$setting|" "$file"
  done
  q="KVL_TOTAL=1500&KVL_DEVISE=978&KVL_CMD=ORDER-0001&KVL_PORTEUR=client%40shop.example"
  (cd "$work" && env -i PATH=/usr/bin:/bin KVL_OPT="$file" KVL_MODE=31 REQUEST_METHOD=GET QUERY_STRING="$q" \
    $emulator "$program") >"$work/page" || fail "the installed program exited $?: $(cat "$work/page")"
  head -1 "$work/page" | grep -qx 'Content-type: text/html' || fail "no page header: $(head -3 "$work/page")"
  grep -qF "$expected" "$work/page" || fail "not $what: $(cat "$work/page")"
  if [ "$standin" != - ]; then
    grep -qF "name=KVL_SITE value='1999888'" "$work/page" || fail "the file's KVL_SITE is not in the page"
  fi
  echo "ok: the unpacked program answers an order with $what, its settings from /etc/module/kvlinfos.txt"
fi

# --- lintian --------------------------------------------------------------
command -v lintian >/dev/null || { echo "SKIP: lintian is not installed (Debian package lintian)"; exit 77; }
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
echo "ok: lintian reports no error and no warning"
# The hardening tags are only informational: the programs must still carry
# every hardening option of Debian's own packages.
lintian -I "$deb" >"$work/lintian-info.log" 2>&1 || true
if grep -q 'hardening-' "$work/lintian-info.log"; then
  cat "$work/lintian-info.log"; fail "lintian finds a program without the hardening options"
fi
echo "ok: lintian finds every hardening option"
