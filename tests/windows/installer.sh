# The installer in a fresh Wine prefix of its own: a silent install (files, Start menu shortcut,
# the entry in Apps & features, version information and icons), the notice of a missing web view
# runtime, the installed program started from its shortcut under the runtime's test double, an
# install refused while Kestrava runs, an upgrade in place, and a silent removal that keeps the
# user's data. Sourced by tests/windows/run in a subshell, with its helpers, $work, $build,
# $runtime and "$patience".
# shellcheck shell=bash disable=SC2154  # those, and $status, are tests/windows/run's
export WINEPREFIX=$work/installer-prefix HOME=$work/installer-home
# No menu entries or icons written for the Linux desktop from the shortcuts.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null' EXIT
mkdir -p "$HOME"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup=$build/kestrava-$version-windows-x64-setup.exe
publisher=$(sed -n 's/^KESTRAVA_PUBLISHER:STRING=//p' "$build/CMakeCache.txt")
website=$(sed -n 's/^KESTRAVA_WEBSITE:STRING=//p' "$build/CMakeCache.txt")
download_page=$(sed -n 's/^KESTRAVA_RUNTIME_DOWNLOAD_PAGE:STRING=//p' "$build/CMakeCache.txt")
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrava'

wine wineboot -i >/dev/null 2>&1
folder_of() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
local_app_data=$(folder_of LocalAppData)
install_dir="$local_app_data\\Programs\\Kestrava"
installed=$(unix_path "$install_dir")
start_menu="$(folder_of AppData)\\Microsoft\\Windows\\Start Menu\\Programs\\Kestrava.lnk"
desktop="$(folder_of UserProfile)\\Desktop\\Kestrava.lnk"
data=$(unix_path "$local_app_data\\Kestrava")

eventually() { for _ in $(seq $((patience * 10))); do "$@" && return 0; sleep 0.1; done; return 1; }
# One value of the entry in Apps & features, as `reg query` shows it.
entry_value() { wine reg query "$entry" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
no_entry() { ! wine reg query "$entry" >/dev/null 2>&1; }
in_background() {  # program, arguments: runs it in the background, its process in $pid
  wine "$@" >/dev/null 2>>"$work/wine.log" &
  pid=$!
  echo "$pid" >>"$work/started"
}
installer() { in_background "$setup" "$@"; }
ends_with() {  # who, status expected
  if wait_exit "$pid" "$patience"; then check "$1 ends with status $2" [ "$status" = "$2" ]; else fail "$1 ends without waiting for an answer"; fi
}
# The installer's message box, waited for: its text, then its buttons and icon.
installer_box() {
  eventually wine "$build/tests/windows/read_message.exe" "Kestrava Setup" >/dev/null 2>&1 &&
    wine "$build/tests/windows/read_message.exe" "Kestrava Setup" 2>/dev/null | tr -d '\r'
}
# A key on the box, found by its caption (the wizard's ends with a space).
answer_installer_box() { xdotool windowfocus --sync "$(xdotool search --name '^Kestrava Setup$' | head -1)" key "$1" 2>/dev/null; }
# Return on the wizard ("Next", at last "Finish" or "Close") until it closes, as a user clicks
# through it; then checks its status.
finish_wizard() {  # status expected
  for _ in $(seq "$patience"); do
    kill -0 "$pid" 2>/dev/null || break
    xdotool windowfocus --sync "$wizard" key Return 2>/dev/null
    sleep 1
  done
  ends_with "the installer" "$1"
}
resources() { node tests/package/windows-resources.js "$1" 2>&1; }

# Data of the program's that was there before, as after using a copy from the zip.
mkdir -p "$data/WindowsBeta" && echo 'my tours' >"$data/WindowsBeta/kept.txt"

echo "--- installing silently (no runtime)"
installer /S
ends_with "the installer" 0
check "kestrava.exe is installed in $install_dir" cmp -s "$installed/kestrava.exe" "$build/kestrava.exe"
check "with the notices beside it" cmp -s "$installed/NOTICES.txt" "$build/packaged/NOTICES.txt"
check "and the uninstaller, nothing else" [ "$(cd "$installed" && echo *)" = "NOTICES.txt kestrava.exe uninstall.exe" ]
check "no box was shown in silent mode" bash -c '! xdotool search --name "^Kestrava Setup" >/dev/null 2>&1'
shortcut=$(wine "$build/tests/windows/read_shortcut.exe" "$start_menu" 2>/dev/null | tr -d '\r')
check "the Start menu shortcut \"Kestrava\" starts the program" grep -qxF "target=$install_dir\\kestrava.exe" <<<"$shortcut"
check "with the program's icon" grep -qxF "icon=$install_dir\\kestrava.exe,0" <<<"$shortcut"
check "no desktop shortcut unless asked for" [ ! -e "$(unix_path "$desktop")" ]
# name, expected value: the entry in Apps & features.
while IFS='|' read -r name expected; do
  check "Apps & features: $name is $expected" [ "$(entry_value "$name")" = "$expected" ]
done <<EOF
DisplayName|Kestrava
DisplayVersion|$version
Publisher|$publisher
URLInfoAbout|$website
DisplayIcon|$install_dir\\kestrava.exe,0
InstallLocation|$install_dir
UninstallString|"$install_dir\\uninstall.exe"
QuietUninstallString|"$install_dir\\uninstall.exe" /S
NoModify|0x1
NoRepair|0x1
EOF
size=$(($(entry_value EstimatedSize)))
files=$(($(cat "$installed"/* | wc -c) / 1024))
check "Apps & features: EstimatedSize is the installed files' size ($size KiB)" [ $((size - files)) -ge -3 -a $((size - files)) -le 3 ]
program_resources=$(resources "$build/kestrava.exe")
for file in "$setup" "$installed/uninstall.exe"; do
  name=$(basename "$file")
  seen=$(resources "$file")
  check "$name carries the program's icon sizes" [ "$(grep '^icon=' <<<"$seen")" = "$(grep '^icon=' <<<"$program_resources")" ]
  # shellcheck disable=SC2016  # $1, $2 and $3 are the inner shell's own arguments
  check "$name carries the version $version and the publisher" \
    bash -c 'grep -qx "FileVersion=$2" <<<"$1" && grep -qx "ProductVersion=$2" <<<"$1" && grep -qx "CompanyName=$3" <<<"$1"' \
    _ "$seen" "$version" "$publisher"
done

echo "--- installing over it with the wizard (no runtime)"
printf 'older' >>"$installed/kestrava.exe"
installer
if wizard=$(wait_window '^Kestrava Setup *$' "$patience"); then
  # On the components page: the desktop shortcut ticked from the keyboard, then "Install".
  xdotool windowfocus --sync "$wizard" key Down space Return 2>/dev/null
  seen=$(installer_box)
  check "it says that the runtime is missing and names its download page" \
    [ "$(head -1 <<<"$seen")" = "Kestrava requires Microsoft Edge WebView2 Runtime, which is not installed on this computer. Install it from $download_page and then start Kestrava." ]
  answer_installer_box Return
  finish_wizard 0
  check "the program is replaced in place" cmp -s "$installed/kestrava.exe" "$build/kestrava.exe"
  check "the desktop shortcut asked for starts the program" grep -qxF "target=$install_dir\\kestrava.exe" \
    <(wine "$build/tests/windows/read_shortcut.exe" "$desktop" 2>/dev/null | tr -d '\r')
else
  fail "the installer's wizard appears"
fi

echo "--- the installed program, from its Start menu shortcut"
register_runtime "$runtime"
double=$work/installer-double
mkdir -p "$double"
# shellcheck disable=SC2034  # exported by tests/windows/run, for the test double
KESTRAVA_DOUBLE_DIR=$(windows_path "$double")
wine start "$start_menu" >/dev/null 2>>"$work/wine.log"
title='^Kestrava — Your Personal Guide [|] Windows Beta 0[.]1[.]0$'
if window=$(wait_window "$title" "$patience"); then pass "its window appears with its title"; else fail "its window appears with its title"; fi
# shellcheck disable=SC2016  # the inner shell asks again on each try
check "it serves its page" eventually bash -c '[ "$(curl -s --max-time 2 http://127.0.0.1:18763/health)" = "Kestrava Windows 0.1.0" ]'
check "the page is fetched through the web view" wait_for_line "$double/events.log" "page HTTP/1.1 200 OK" "$patience"
check "its data stays in LocalAppData\\Kestrava\\WindowsBeta" \
  grep -qF "folder=$local_app_data\\Kestrava\\WindowsBeta" "$double/events.log"

echo "--- installing while Kestrava runs"
installer /S
ends_with "asking nothing in silent mode, the installer" 2
check "Kestrava goes on serving" [ "$(health)" = "Kestrava Windows 0.1.0" ]
check "its program file is left alone" cmp -s "$installed/kestrava.exe" "$build/kestrava.exe"
# Run in place (_?=), the uninstaller's own status shows.
in_background "$installed/uninstall.exe" /S "_?=$install_dir"
ends_with "the uninstaller" 2
# shellcheck disable=SC2016  # $1 is the inner shell's own argument
check "and removes nothing" bash -c '[ -f "$1/kestrava.exe" ] && [ -f "$1/uninstall.exe" ]' _ "$installed"
check "the entry in Apps & features stays" [ "$(entry_value DisplayName)" = Kestrava ]

echo "--- installing with the wizard while Kestrava runs"
installer
if wizard=$(wait_window '^Kestrava Setup *$' "$patience"); then
  xdotool windowfocus --sync "$wizard" key Return 2>/dev/null  # "Install"
  seen=$(installer_box)
  check "it asks the user to close Kestrava first" \
    [ "$(head -1 <<<"$seen")" = "Kestrava is running. Close the Kestrava window, then choose Retry." ]
  answer_installer_box Escape  # "Cancel"
  finish_wizard 2
  check "Kestrava goes on serving" [ "$(health)" = "Kestrava Windows 0.1.0" ]
else
  fail "the installer's wizard appears"
fi
xdotool windowfocus --sync "$window" key alt+F4 2>/dev/null
check "Kestrava is closed" eventually bash -c '! (exec 3<>/dev/tcp/127.0.0.1/18763) 2>/dev/null'

echo "--- upgrading silently"
printf 'older' >>"$installed/kestrava.exe"
installer /S
ends_with "the installer" 0
check "the program is replaced in place" cmp -s "$installed/kestrava.exe" "$build/kestrava.exe"
check "the desktop shortcut chosen before is kept" grep -qxF "target=$install_dir\\kestrava.exe" \
  <(wine "$build/tests/windows/read_shortcut.exe" "$desktop" 2>/dev/null | tr -d '\r')

echo "--- removing silently"
# The uninstaller works from a copy of itself, so this returns at once.
wine "$installed/uninstall.exe" /S >/dev/null 2>>"$work/wine.log"
check "the program's folder is removed" eventually [ ! -e "$installed" ]
check "the entry in Apps & features is removed" eventually no_entry
check "the Start menu shortcut is removed" [ ! -e "$(unix_path "$start_menu")" ]
check "the desktop shortcut is removed" [ ! -e "$(unix_path "$desktop")" ]
check "the user's data is kept" [ "$(cat "$data/WindowsBeta/kept.txt" 2>/dev/null)" = "my tours" ]
