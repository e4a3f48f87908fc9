#!/usr/bin/env bash
# The Windows setup under Wine, from signing to uninstall, in a prefix and a HOME of its own:
#   installer_test.sh <build-setup.sh> <launcher.exe> <icon.ico> <version> <version-numbers>
#                     <demo-client.exe> <installer_probe.exe> <work-dir>
#
# 1. signing: a throw-away CA and code-signing certificate made here sign the launcher, the
#    uninstaller and the setup; each verifies against that CA, a copy with one byte changed
#    does not, and the password reaches no command line and no log;
# 2. a silent install: files (LICENSE.txt the project's licence), every "Apps & features" value,
#    the Start-menu shortcut and no desktop shortcut, the scheme;
# 3. the registered command with a link reaches the running installed launcher, which starts the
#    demo client;
# 4. an upgrade over the running launcher to a higher version built from the same launcher: the
#    launcher closes, the files are replaced, the version changes, the client keeps running;
# 5. a stand-in launcher that ignores the close request: setup and uninstaller exit with 2 and
#    leave the installation byte for byte as it was;
#    a setup that cannot write the launcher exits with 1 and leaves the installation in place;
# 6. uninstall with the launcher running: everything of ours goes, the folders the setup created
#    too, a foreign value under the scheme and the settings file stay; a scheme taken over by
#    another program is kept whole;
# 7. one setup at a time: while a setup's window is open, a second setup (silent or not) and the
#    uninstaller exit with 1 and change nothing;
# 8. a launcher that does not respond, ended through the setup's own buttons (Next, then Yes in
#    the "not responding" message): only the launcher ends, the game it started keeps running,
#    and the pages speak of an upgrade; the uninstall does the same;
# 9. the desktop shortcut only when its box is checked, and gone with the uninstall;
# 10. a quoted /D= with blanks and letters beyond ASCII: files, registry, a link through the
#    registered command, uninstall, which removes the parents it created and no other, and keeps
#    a desktop shortcut that is not ours; and /D="<folder>", quoted after the equals sign.
# Prints one line per check and the measured size and times; exits non-zero on any failure.
set -uo pipefail

if [ $# -ne 8 ]; then
  echo "usage: $0 <build-setup.sh> <launcher.exe> <icon.ico> <version> <version-numbers>" \
    "<demo-client.exe> <installer_probe.exe> <work-dir>" >&2
  exit 2
fi
build_setup="$1" launcher="$2" icon="$3" version="$4" numbers="$5" demo="$6" probe="$7" work="$8"

checks=0
failures=0
check() {
  local what="$1"
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
fatal() {
  echo "FAIL: $*"
  exit 1
}
equals() { [ "$1" = "$2" ] || { echo "  got '$1', expected '$2'"; return 1; }; }

rm -rf "$work"
mkdir -p "$work/home" "$work/client" "$work/certs" "$work/spy"
work="$(cd "$work" && pwd)"
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all
# Wine turns arguments into Windows text by the locale: UTF-8, for the folder beyond ASCII.
export LC_ALL=C.UTF-8
# Wine's menu builder would turn the Start-menu shortcut into a Linux desktop entry.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset QAV_SIGN_PKCS12 QAV_SIGN_PASSWORD QAV_SIGN_TIMESTAMP_URL QAV_DEMO_RECORD
# The demo client stays alive long enough to be seen surviving the upgrade and the uninstall.
export QAV_DEMO_SLEEP_MS=600000
trap 'wineserver -k >/dev/null 2>&1' EXIT

# The prefix boots while the certificates are made.
wineboot -i >/dev/null 2>&1 &
boot=$!

# --- 1. signing -------------------------------------------------------------------------------
certs="$work/certs"
password="pw-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s' "$password" >"$certs/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certs/ca.key" -out "$certs/ca.pem" -days 2 \
  -subj "/CN=QAV Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" >/dev/null 2>&1 || fatal "making the test CA"
openssl req -newkey rsa:2048 -nodes -keyout "$certs/signer.key" -out "$certs/signer.csr" \
  -subj "/CN=QAV Test Signer" >/dev/null 2>&1 || fatal "making the signing key"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
  >"$certs/signer.ext"
openssl x509 -req -in "$certs/signer.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" \
  -CAcreateserial -days 2 -extfile "$certs/signer.ext" -out "$certs/signer.pem" >/dev/null 2>&1 ||
  fatal "making the signing certificate"
openssl pkcs12 -export -inkey "$certs/signer.key" -in "$certs/signer.pem" -certfile "$certs/ca.pem" \
  -passout "file:$certs/password" -out "$certs/signer.p12" >/dev/null 2>&1 ||
  fatal "making the PKCS#12 file"

# A spy in front of osslsigncode writes down each command line and the password file's mode and
# digest as osslsigncode sees them, then runs the real one.
real_osslsigncode="$(command -v osslsigncode)" || fatal "osslsigncode is not installed"
cat >"$work/spy/osslsigncode" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/spy/argv.log"
prev=""
for a in "\$@"; do
  if [ "\$prev" = -readpass ]; then
    printf '%s %s %s\n' "\$a" "\$(stat -c %a "\$a")" "\$(sha256sum <"\$a" | cut -d' ' -f1)" >>"$work/spy/passfiles.log"
  fi
  prev="\$a"
done
exec "$real_osslsigncode" "\$@"
EOF
chmod +x "$work/spy/osslsigncode"

if ! PATH="$work/spy:$PATH" QAV_SIGN_PKCS12="$certs/signer.p12" QAV_SIGN_PASSWORD="$password" \
  "$build_setup" "$launcher" "$icon" "$version" "$numbers" "$work/v1" >"$work/v1.log" 2>&1; then
  cat "$work/v1.log"
  fatal "building the signed setup"
fi
setup1="$work/v1/qav-web-launcher-$version-setup.exe"

verifies() { osslsigncode verify -CAfile "$certs/ca.pem" -in "$1" >"$work/verify.log" 2>&1; }
fails_to_verify() { ! verifies "$1"; }
# Fails for the right reason: the signed digest no longer matches the file.
digest_mismatch() { ! verifies "$1" && grep -q 'MISMATCH' "$work/verify.log"; }
tampered() {  # a copy of $1 with the byte in the middle of the file changed
  local copy="$work/tampered-$(basename "$1")" size offset byte
  cp "$1" "$copy"
  size=$(stat -c %s "$copy")
  offset=$((size / 2))
  byte=$(od -An -tu1 -j "$offset" -N1 "$copy" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$copy" bs=1 seek="$offset" conv=notrunc status=none
  cmp -s "$1" "$copy" && return 1
  echo "$copy"
}
password_digest=$(printf '%s' "$password" | sha256sum | cut -d' ' -f1)
passfiles_ok() {
  local name mode digest n=0
  while read -r name mode digest; do
    n=$((n + 1))
    [ "$mode" = 600 ] && [ "$digest" = "$password_digest" ] && [ ! -e "$name" ] || return 1
  done <"$work/spy/passfiles.log"
  [ "$n" -eq 3 ]
}

check "osslsigncode ran three times: launcher, uninstaller, setup" \
  equals "$(wc -l <"$work/spy/argv.log" | tr -d ' ')" 3
check "the password is on no osslsigncode command line" \
  bash -c '! grep -qF -- "$1" "$2"' _ "$password" "$work/spy/argv.log"
check "the password is in no line of the build's output" \
  bash -c '! grep -qF -- "$1" "$2"' _ "$password" "$work/v1.log"
check "each password file had mode 0600, held the password and is gone" passfiles_ok
check "the shipped launcher verifies against the test CA" verifies "$work/v1/qav-web-launcher.exe"
check "the setup verifies against the test CA" verifies "$setup1"
for f in "$work/v1/qav-web-launcher.exe" "$setup1"; do
  copy="$(tampered "$f")"
  check "a copy of $(basename "$f") with one byte changed fails verification" \
    digest_mismatch "${copy:-$f.missing}"
done

# A higher version from the same build, unsigned: the launcher with one byte appended (data
# after the image, which Windows ignores), so that the test can tell which files are installed.
# Its last number one higher: 1.0 (1.0.0.0) is followed by 1.0.0.1.
next="${numbers%.*}.$((${numbers##*.} + 1))"
mkdir -p "$work/next-build"
cp "$launcher" "$work/next-build/qav-web-launcher.exe"
printf 'x' >>"$work/next-build/qav-web-launcher.exe"
"$build_setup" "$work/next-build/qav-web-launcher.exe" "$icon" "$next" "$next" "$work/next" \
  >"$work/next.log" 2>&1 || { cat "$work/next.log"; fatal "building the setup of $next"; }
setup2="$work/next/qav-web-launcher-$next-setup.exe"
check "without a certificate one line says so" \
  equals "$(grep -c 'no code-signing certificate' "$work/next.log")" 1
check "without a certificate the setup is not signed" fails_to_verify "$setup2"

# --- the prefix ---------------------------------------------------------------------------------
wait "$boot"
user="$(id -un)"
win_install='C:\users\'"$user"'\AppData\Local\Programs\QAV Web Launcher'
install="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/QAV Web Launcher"
shortcut="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/QAV Web Launcher.lnk"
desktop_shortcut="$WINEPREFIX/drive_c/users/$user/Desktop/QAV Web Launcher.lnk"
win_desktop_shortcut='C:\users\'"$user"'\Desktop\QAV Web Launcher.lnk'
created="$(dirname "$install")"  # AppData\Local\Programs: a fresh profile has none
settings_dir="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/QAV Community/QAV Web Launcher"
scheme='HKEY_CURRENT_USER\Software\Classes\qav'
command_key="$scheme"'\shell\open\command'
uninstall_key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\QAV Web Launcher'
our_command="\"$win_install\\qav-web-launcher.exe\" \"%1\""

# The null graphics driver, and what another program may have left under the scheme before: a
# DelegateExecute beside the command (it would override ours) and a value of its own.
cat >"$work/seed.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="null"

[HKEY_CURRENT_USER\Software\Classes\qav]
"ForeignValue"="kept"

[HKEY_CURRENT_USER\Software\Classes\qav\shell\open\command]
"DelegateExecute"="{00000000-0000-0000-0000-000000000000}"
EOF
wine regedit /S "$(winepath -w "$work/seed.reg" 2>/dev/null)" >/dev/null 2>&1 ||
  fatal "seeding the registry"
wineserver -w

probe() { wine "$probe" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
# The scheme's and the Apps & features entry's keys, as `reg query /s` lists them. A query
# that fails is asked again: under load, Wine's reg has come back empty-handed once for a key
# that was there, and a check must not read that as a missing value. A key that is truly
# absent costs the retries and stays absent.
dump() {
  local key try
  : >"$work/reg.txt"
  for key in "$scheme" "$uninstall_key"; do
    for try in 1 2 3; do
      wine reg query "$key" /s >"$work/reg.part" 2>/dev/null && break
      : >"$work/reg.part"
      sleep 0.5
    done
    tr -d '\r' <"$work/reg.part" >>"$work/reg.txt"
  done
}
# The data of value $2 ("(Default)" for a key's own) under key $1 in the last dump.
value() {
  awk -v key="$1" -v name="$2" '
    /^HKEY_/ { current = $0; next }
    current == key && substr($0, 1, 4) == "    " {
      line = substr($0, 5)
      i = index(line, "    REG_")
      if (i == 0 || substr(line, 1, i - 1) != name) next
      rest = substr(line, i + 4)
      j = index(rest, "    ")
      print (j ? substr(rest, j + 4) : "")
      found = 1
    }
    END { exit found ? 0 : 1 }' "$work/reg.txt"
}
has_value() { value "$1" "$2" >/dev/null; }
lacks_value() { ! value "$1" "$2" >/dev/null; }
has_key() { grep -qxF "$1" "$work/reg.txt"; }
lacks_key() { ! has_key "$1"; }
value_is() {
  local got
  got="$(value "$1" "$2")" || {
    echo "  no value $2 under $1; the last listing:"
    sed 's/^/    /' "$work/reg.txt"
    return 1
  }
  equals "$got" "$3"
}
seconds_since() { echo "$(( ($(date +%s%N) - $1) / 1000000 ))" | awk '{ printf "%.1f", $1 / 1000 }'; }

# The uninstaller runs from a copy of itself, which the command that started it does not wait
# for, and which a slow machine may not yet list by name. Its Apps & features entry goes near its
# end: once that is gone, the copy, if still there, is waited for too, so that no later setup
# meets it and refuses to run beside it.
wait_for_uninstall_copy() {
  local _ pid
  for _ in $(seq 1 240); do
    probe reg-value 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QAV Web Launcher' \
      InstallLocation >/dev/null || break
    sleep 0.5
  done
  if pid="$(probe find Au_.exe 3000)"; then probe wait-gone "$pid" 120000 >/dev/null; fi
}

# The uninstaller run where it is, so that its exit code is its own: `_?=` must come last and
# unquoted, and Wine quotes an argument holding a blank, so the folder goes in as separate words.
uninstall_in_place() {
  local words
  read -r -a words <<<"_?=$win_install"
  wine "$win_install\\uninstall.exe" /S "${words[@]}" >/dev/null 2>&1
}

# --- 2. silent install ----------------------------------------------------------------------------
start=$(date +%s%N)
wine "$setup1" /S >/dev/null 2>&1
rc=$?
install_time=$(seconds_since "$start")
check "the silent install exits 0" equals "$rc" 0
check "the installed launcher is the shipped, signed one" cmp -s "$install/qav-web-launcher.exe" "$work/v1/qav-web-launcher.exe"
check "the installed uninstaller verifies against the test CA" verifies "$install/uninstall.exe"
check "the Start-menu shortcut exists" test -s "$shortcut"
check "no desktop shortcut unless asked for" test ! -e "$desktop_shortcut"
licence="$(dirname "$build_setup")/../../LICENSE"
licence_ok() { sed 's/$/\r/' "$licence" | cmp -s - "$1"; }
check "LICENSE.txt beside the launcher is the project's licence, with Windows line ends" \
  licence_ok "$install/LICENSE.txt"
check "Wine's menu builder wrote nothing into HOME" \
  bash -c '[ -z "$(find "$1" -name "*.desktop" 2>/dev/null)" ]' _ "$HOME"
dump
size_kib=$(( ($(stat -c %s "$install/qav-web-launcher.exe") + $(stat -c %s "$install/uninstall.exe") +
  $(stat -c %s "$install/LICENSE.txt")) / 1024 ))
estimated=$(( $(value "$uninstall_key" EstimatedSize || echo 0) ))
check "DisplayName" value_is "$uninstall_key" DisplayName "QAV Web Launcher"
check "DisplayVersion" value_is "$uninstall_key" DisplayVersion "$version"
check "Publisher" value_is "$uninstall_key" Publisher "QAV Community"
check "DisplayIcon" value_is "$uninstall_key" DisplayIcon "$win_install\\qav-web-launcher.exe"
check "InstallLocation" value_is "$uninstall_key" InstallLocation "$win_install"
check "UninstallString" value_is "$uninstall_key" UninstallString "\"$win_install\\uninstall.exe\""
check "QuietUninstallString" value_is "$uninstall_key" QuietUninstallString "\"$win_install\\uninstall.exe\" /S"
check "EstimatedSize is the installed files' size in KiB ($estimated, files $size_kib)" \
  test "$estimated" -ge $((size_kib - 2)) -a "$estimated" -le $((size_kib + 2))
check "NoModify" value_is "$uninstall_key" NoModify 0x1
check "NoRepair" value_is "$uninstall_key" NoRepair 0x1
check "URL Protocol is the empty text" value_is "$scheme" "URL Protocol" ""
check "the scheme command names the installed launcher" value_is "$command_key" "(Default)" "$our_command"
check "DelegateExecute beside the command is gone" lacks_value "$command_key" DelegateExecute
check "a foreign value under the scheme is kept" value_is "$scheme" ForeignValue kept

# --- 3. a link through the registered command -------------------------------------------------------
cp "$demo" "$work/client/qav-demo-client.exe"
mkdir -p "$settings_dir"
client_win="$(winepath -w "$work/client/qav-demo-client.exe" 2>/dev/null | tr -d '\r')"
printf '{"qav_web.exePath":"%s"}\n' "${client_win//\\/\\\\}" >"$settings_dir/settings.json"
cp "$settings_dir/settings.json" "$work/settings.before"

wine "$win_install\\qav-web-launcher.exe" >/dev/null 2>&1 &
launcher_job=$!
launcher_pid="$(probe wait-window 120000)" || fatal "the installed launcher showed no window"
dump
check "the launcher's own start keeps the installer's command" value_is "$command_key" "(Default)" "$our_command"

registered="$(value "$command_key" "(Default)")"
link='qav://jackin?address=1.2.3.4&port=7777'
exe="${registered#\"}"
exe="${exe%%\"*}"
check "the registered command is the program and \"%1\"" equals "${registered#\""$exe"\" }" '"%1"'
wine "$exe" "$link" >/dev/null 2>&1
log="$work/client/qav-demo-client.log"
for _ in $(seq 1 120); do
  [ -s "$log" ] && break
  sleep 0.5
done
check "the running launcher started the demo client with the link's arguments" \
  grep -qF '"-w","1.2.3.4","-r","7777"]' "$log"
check "the link went to the running launcher: one launcher window" equals "$(probe window-count)" 1
client_pid="$(probe find qav-demo-client.exe 30000)" || fatal "the demo client is not running"

# --- 4. upgrade over the running launcher -----------------------------------------------------------
start=$(date +%s%N)
wine "$setup2" /S >/dev/null 2>&1
rc=$?
upgrade_time=$(seconds_since "$start")
check "the silent upgrade exits 0" equals "$rc" 0
check "the running launcher has closed" probe wait-gone "$launcher_pid" 0
wait "$launcher_job"
check "the launcher was replaced by the new version's" cmp -s "$install/qav-web-launcher.exe" "$work/next-build/qav-web-launcher.exe"
dump
check "DisplayVersion is the new version" value_is "$uninstall_key" DisplayVersion "$next"
check "the demo client the launcher started still runs" probe alive "$client_pid"

# --- 5. a launcher that does not close --------------------------------------------------------------
cp "$install/qav-web-launcher.exe" "$work/exe.before"
cp "$install/uninstall.exe" "$work/uninstall.before"
wine "$probe" stand-in 300000 >/dev/null 2>&1 &
stand_in_job=$!
stand_in_pid="$(probe wait-window 120000)" || fatal "the stand-in showed no window"
wine "$setup1" /S >/dev/null 2>&1
check "a silent install exits 2 while the launcher will not close" equals "$?" 2
uninstall_in_place
check "a silent uninstall exits 2 while the launcher will not close" equals "$?" 2
check "the installed launcher is byte-identical" cmp -s "$install/qav-web-launcher.exe" "$work/exe.before"
check "the uninstaller is byte-identical" cmp -s "$install/uninstall.exe" "$work/uninstall.before"
dump
check "DisplayVersion is unchanged" value_is "$uninstall_key" DisplayVersion "$next"
check "the scheme command is unchanged" value_is "$command_key" "(Default)" "$our_command"
probe kill "$stand_in_pid" >/dev/null
wait "$stand_in_job"

# A failed install exits 1 and leaves the installation in place: a folder stands where the
# launcher must go in another install folder. /D= must come last and unquoted, like _?=.
mkdir -p "$WINEPREFIX/drive_c/QAV Blocked/qav-web-launcher.exe"
wine "$setup1" /S '/D=C:\QAV' 'Blocked' >/dev/null 2>&1
check "a silent install that cannot write the launcher exits 1" equals "$?" 1
dump
check "it leaves the Apps & features entry alone" value_is "$uninstall_key" InstallLocation "$win_install"
check "it leaves the scheme command alone" value_is "$command_key" "(Default)" "$our_command"

# --- 6. uninstall ---------------------------------------------------------------------------------
wine "$win_install\\qav-web-launcher.exe" >/dev/null 2>&1 &
launcher_job=$!
launcher_pid="$(probe wait-window 120000)" || fatal "the installed launcher showed no window"
# The uninstaller copies itself away and runs from there, so that it can delete itself.
wine "$win_install\\uninstall.exe" /S >/dev/null 2>&1
check "the uninstaller started" test "$?" -eq 0
wait_for_uninstall_copy
check "the running launcher has closed" probe wait-gone "$launcher_pid" 0
wait "$launcher_job"
check "no file of ours is left: the install folder is gone" test ! -e "$install"
check "the Programs folder that the setup created, now empty, is gone too" test ! -e "$created"
check "the folder above it stays" test -d "$(dirname "$created")"
check "the shortcut is gone" test ! -e "$shortcut"
dump
check "the Apps & features entry is gone" lacks_key "$uninstall_key"
check "URL Protocol is gone" lacks_value "$scheme" "URL Protocol"
check "our emptied keys are gone" lacks_key "$scheme\\shell"
check "the scheme key with a foreign value stays, with it" value_is "$scheme" ForeignValue kept
check "the settings file stays as it was" cmp -s "$settings_dir/settings.json" "$work/settings.before"
check "the demo client still runs" probe alive "$client_pid"

# A program that took the scheme over keeps it whole.
wine "$setup2" /S >/dev/null 2>&1
check "installing again exits 0" equals "$?" 0
foreign='"C:\Other\other.exe" "%1"'
wine reg add 'HKCU\Software\Classes\qav\shell\open\command' /ve /d "$foreign" /f >/dev/null 2>&1
uninstall_in_place
check "uninstalling exits 0" equals "$?" 0
dump
check "the foreign command stays" value_is "$command_key" "(Default)" "$foreign"
check "URL Protocol stays with it" value_is "$scheme" "URL Protocol" ""
check "the launcher is removed" test ! -e "$install/qav-web-launcher.exe"

# Drives the setup's dialogs as a player clicks: waits for one showing $1 whose button $2 is
# enabled, and presses that button.
press() { probe press "$1" "$2" 60000 >/dev/null || { probe texts; return 1; }; }
# Waits up to $2 seconds for the background job $1 and returns its exit code; one still running
# then gives 124, so that a setup left open fails its check instead of hanging the test.
wait_for() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; return; }
    sleep 0.1
  done
  return 124
}
shows() { probe show "$1" "$2" >/dev/null || { probe texts; return 1; }; }
snapshot() {  # the install folder's files and digests, and the registry entries
  (cd "$install" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$1"
  dump
  cat "$work/reg.txt" >>"$1"
}

# --- 7. one setup at a time -----------------------------------------------------------------------
wine "$setup1" /S >/dev/null 2>&1
check "installing $version again exits 0" equals "$?" 0
snapshot "$work/one-at-a-time.before"
wine "$setup2" >/dev/null 2>&1 &
first_job=$!
check "a setup's window is open" shows "replaces version $version" 60000
wine "$setup1" /S >/dev/null 2>&1
check "a second silent setup meanwhile exits 1" equals "$?" 1
uninstall_in_place
check "the uninstaller meanwhile exits 1" equals "$?" 1
wine "$setup1" >/dev/null 2>&1 &
second_job=$!
check "a second setup with a window says that Setup is already running" \
  press "QAV Web Launcher Setup is already running." 1
wait_for "$second_job" 60
check "and exits 1" equals "$?" 1
snapshot "$work/one-at-a-time.after"
check "nothing changed: files and registry" cmp -s "$work/one-at-a-time.before" "$work/one-at-a-time.after"
press "replaces version $version" 2 && press "Are you sure" 6
wait_for "$first_job" 60

# --- 8. ending a launcher that does not respond, through the setup's buttons ------------------------
cp "$demo" "$work/client/game.exe"
game_win="$(winepath -w "$work/client/game.exe" 2>/dev/null | tr -d '\r')"
wine "$probe" stand-in 300000 "$game_win" >/dev/null 2>&1 &
stand_in_job=$!
stand_in_pid="$(probe wait-window 120000)" || fatal "the stand-in showed no window"
game_pid="$(probe find game.exe 30000)" || fatal "the stand-in started no game"
start=$(date +%s%N)
wine "$setup2" >/dev/null 2>&1 &
setup_job=$!
check "the upgrade's Welcome page says which version replaces which" press "Version $next replaces version $version" 1
check "the page says that the launcher is being closed" shows "Closing QAV Web Launcher" 60000
check "when it does not close, the setup offers to end it: Yes" press "is not responding. End it and continue?" 6
message_time=$(seconds_since "$start")
check "the Finish page says upgraded" press "has been upgraded from version $version to version $next" 1
wait_for "$setup_job" 60
check "the setup exits 0" equals "$?" 0
check "the launcher that did not respond has ended" probe wait-gone "$stand_in_pid" 0
wait_for "$stand_in_job" 10
check "the game it started still runs" probe alive "$game_pid"
check "the new launcher is installed" cmp -s "$install/qav-web-launcher.exe" "$work/next-build/qav-web-launcher.exe"
check "no desktop shortcut: its box was left unchecked" test ! -e "$desktop_shortcut"
# The Finish page's "Start QAV Web Launcher" was left checked: the new launcher runs.
launcher_pid="$(probe wait-window 60000)" || fatal "the Finish page started no launcher"

# --- 9. the desktop shortcut on request; the uninstall's End ---------------------------------------
wine "$setup2" >/dev/null 2>&1 &
setup_job=$!
press "Version $next is already installed" 1 &&
  probe set-check "Start QAV Web Launcher" 0 60000 &&
  probe set-check "Create a desktop shortcut" 1 60000 &&
  press "has been reinstalled" 1
wait_for "$setup_job" 60
check "reinstalling with the desktop shortcut's box checked exits 0" equals "$?" 0
check "the running launcher was closed on the way" probe wait-gone "$launcher_pid" 0
check "the desktop shortcut starts the installed launcher" \
  equals "$(probe shortcut-target "$win_desktop_shortcut")" "$win_install\qav-web-launcher.exe"

wine "$probe" stand-in 300000 >/dev/null 2>&1 &
stand_in_job=$!
stand_in_pid="$(probe wait-window 120000)" || fatal "the stand-in showed no window"
wine "$win_install\uninstall.exe" >/dev/null 2>&1
check "the uninstall confirmation says that the launcher is closed" \
  shows "If it is running, it is closed first; a game it started keeps running." 60000
check "and that the chosen client stays, and where" shows "The game client you chose stays \
set for a later install. It is kept in C:\\users\\$user\\AppData\\Roaming\\QAV Community\\QAV Web Launcher;" 1000
press "will be removed from your computer" 1
check "the uninstaller offers to end the launcher that does not respond: Yes" press "is not responding" 6
check "the uninstall completes" press "Uninstall was completed" 1
wait_for_uninstall_copy
check "the launcher that did not respond has ended" probe wait-gone "$stand_in_pid" 0
wait_for "$stand_in_job" 10
check "the game still runs" probe alive "$game_pid"
check "our desktop shortcut is gone" test ! -e "$desktop_shortcut"
check "LICENSE.txt is gone, and the folder with it" test ! -e "$install"

# --- 10. a quoted /D= with blanks and letters beyond ASCII --------------------------------------------
mkdir -p "$WINEPREFIX/drive_c/Vorhanden"
odd_win='C:\Vorhanden\Spiele Ordner\Grüße\QAV'
odd="$WINEPREFIX/drive_c/Vorhanden/Spiele Ordner/Grüße/QAV"
# Wine quotes an argument holding a blank, as PowerShell and deployment tools do.
wine "$setup2" /S "/D=$odd_win" >/dev/null 2>&1
check "a silent install with a quoted /D= exits 0" equals "$?" 0
check "the launcher is in that folder" cmp -s "$odd/qav-web-launcher.exe" "$work/next-build/qav-web-launcher.exe"
check "and LICENSE.txt" licence_ok "$odd/LICENSE.txt"
check "InstallLocation names it" \
  equals "$(probe reg-value 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QAV Web Launcher' InstallLocation)" "$odd_win"
check "the scheme's command names the launcher there" \
  equals "$(probe reg-value 'Software\Classes\qav\shell\open\command' '')" "\"$odd_win\\qav-web-launcher.exe\" \"%1\""
: >"$log"
wine "$probe" run-registered 'qav://jackin?address=5.6.7.8&port=9999' >/dev/null 2>&1 &
run_job=$!
for _ in $(seq 1 120); do
  [ -s "$log" ] && break
  sleep 0.5
done
check "a link through the registered command reaches the demo client" \
  grep -qF '"-w","5.6.7.8","-r","9999"]' "$log"
check "the launcher that the registered command started runs" equals "$(probe window-count)" 1
wine "$probe" make-shortcut "$win_desktop_shortcut" 'C:\Other\other.exe' >/dev/null 2>&1
wine "$odd_win\uninstall.exe" /S >/dev/null 2>&1
wait_for_uninstall_copy
wait "$run_job"
check "the uninstall removed the folders that the setup created" test ! -e "$WINEPREFIX/drive_c/Vorhanden/Spiele Ordner"
check "and kept the empty folder above them, which it did not create" test -d "$WINEPREFIX/drive_c/Vorhanden"
check "a desktop shortcut of that name to another program stays" \
  equals "$(probe shortcut-target "$win_desktop_shortcut")" 'C:\Other\other.exe'

# The other form that some tools write: a bare /D= with the folder in quotes. The probe starts
# the command line exactly as written here.
probe run "\"$(winepath -w "$setup2" 2>/dev/null | tr -d '\r')\" /S /D=\"C:\\Bare Quoted\\QAV\""
check "a silent install with /D=\"<folder>\" exits 0" equals "$?" 0
check "the launcher is in that folder" \
  cmp -s "$WINEPREFIX/drive_c/Bare Quoted/QAV/qav-web-launcher.exe" "$work/next-build/qav-web-launcher.exe"
wine 'C:\Bare Quoted\QAV\uninstall.exe' /S >/dev/null 2>&1
wait_for_uninstall_copy
check "its uninstall removes both folders that the setup created" test ! -e "$WINEPREFIX/drive_c/Bare Quoted"

probe kill "$game_pid" >/dev/null
probe kill "$client_pid" >/dev/null

echo "measured: setup $(stat -c %s "$setup1") bytes (signed), silent install ${install_time} s," \
  "silent upgrade over the running launcher ${upgrade_time} s," \
  "setup start to the \"not responding\" message ${message_time} s" \
  "(one run each, load $(cut -d' ' -f1 /proc/loadavg))"
echo "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
