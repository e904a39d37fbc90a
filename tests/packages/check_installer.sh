#!/usr/bin/env bash
# Runs the Windows installer under wine as a user would, in a wine prefix of
# its own (a fresh one, with a home folder of its own), whose Documents
# folder has been moved as OneDrive moves it, under a name with a non-ASCII
# letter: a silent install (/S), the files and registry entries it makes, the
# Start-menu entries (the editor on Documents\Quillmoor, filled from the demo
# on the first start and kept after it, its start-up box saying where; the
# command prompt there, with a stand-in for cmd.exe), the .lvl association's
# commands run as Explorer runs them (wine 8 does not merge HKCU's classes
# into HKEY_CLASSES_ROOT, so "wine start" can't find them), and a silent
# uninstall that leaves the levels and nothing else.
#   check_installer.sh SETUP.exe RECORD_START.exe LAUNCH_DETACHED.exe LINUX_CONVERTER
set -uo pipefail

fail() {
  echo "check_installer: $*" >&2
  exit 1
}

[ $# -eq 4 ] || fail "usage: check_installer.sh SETUP.exe RECORD_START.exe LAUNCH_DETACHED.exe LINUX_CONVERTER"
setup=$(realpath "$1") || fail "no installer at $1"
recorder=$(realpath "$2") || fail "no record_start.exe at $2"
launch_detached=$(realpath "$3") || fail "no launch_detached.exe at $3"
reference=$(realpath "$4") || fail "no converter at $4"
scratch=$(mktemp -d)
export HOME=$scratch/home WINEPREFIX=$scratch/prefix TMPDIR=$scratch/tmp WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY XDG_CONFIG_HOME
mkdir -p "$HOME" "$TMPDIR"
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$scratch"' EXIT

# Each step ends when every program of the prefix has ended (an uninstaller
# runs on as a copy of itself).
in_wine() {
  wine "$@" </dev/null
  local status=$?
  wineserver -w
  return $status
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
reg_value() {  # KEY VALUE-NAME (empty: the default value)
  local found
  if [ -z "$2" ]; then found=$(wine reg query "$1" /ve 2>/dev/null); else found=$(wine reg query "$1" /v "$2" 2>/dev/null); fi
  printf '%s\n' "$found" | sed -n 's/^    .*    REG_[A-Z_]*    //p' | tr -d '\r'
}
reg_exists() { wine reg query "$1" >/dev/null 2>&1; }
# Every file and folder of the users' profiles but the temporary folder.
profile_files() { (cd "$WINEPREFIX/drive_c/users" && find . -path ./root/Temp -prune -o -print | LC_ALL=C sort); }

in_wine wineboot -i >/dev/null 2>&1 || fail "wine could not make a prefix"
user=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
[ -n "$user" ] || fail "wine made no user profile"
documents_name='Dokumente é'
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v Personal \
  /t REG_EXPAND_SZ /d "%USERPROFILE%\\OneDrive\\$documents_name" /f >/dev/null 2>&1
mkdir -p "$user/OneDrive/$documents_name"
wineserver -w
before=$(profile_files)

in_wine "$setup" /S || fail "the silent install failed"
kit=$user/AppData/Local/Programs/Quillmoor
kit_windows='C:\users\'"$(basename "$user")"'\AppData\Local\Programs\Quillmoor'
for file in bin/editor.exe bin/converter.exe bin/level-tool.exe bin/quillmoor.exe bin/SDL2.dll README.txt LICENSE.txt \
  licenses/SDL2.txt share/quillmoor/demo/EX.BMP share/quillmoor/demo/EDIT.BMP share/quillmoor/demo/length.txt \
  share/quillmoor/demo/vmr.lvl uninstall.exe; do
  [ -f "$kit/$file" ] || fail "the install made no $file in %LOCALAPPDATA%\\Programs\\Quillmoor"
done
demo=$kit/share/quillmoor/demo
menu=$user/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
for entry in "Quillmoor" "Quillmoor command prompt"; do
  [ -f "$menu/$entry.lnk" ] || fail "no Start-menu entry \"$entry\""
done
classes='HKCU\Software\Classes'
[ "$(reg_value "$classes\\.lvl" '')" = Quillmoor.Level ] || fail ".lvl is not associated with Quillmoor.Level"
open_command=$(reg_value "$classes\\Quillmoor.Level\\shell\\open\\command" '')
[ "$open_command" = "\"$kit_windows\\bin\\editor.exe\" \"%1\"" ] || fail "the open command is $open_command"
[ "$(reg_value "$classes\\Quillmoor.Level\\shell\\pack" '')" = "Pack for the calculator" ] || fail "no Pack verb"
pack_command=$(reg_value "$classes\\Quillmoor.Level\\shell\\pack\\command" '')
[ "$pack_command" = "\"$kit_windows\\bin\\converter.exe\" \"%1\" 1" ] || fail "the Pack command is $pack_command"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor'
[ "$(reg_value "$uninstall_key" DisplayName)" = Quillmoor ] || fail "no entry in the installed programs"
[ "$(reg_value "$uninstall_key" UninstallString)" = "\"$kit_windows\\uninstall.exe\"" ] || fail "no uninstall command"

# The Start menu's editor entry, as a user starts it: no console, the
# Documents folder Windows knows, the demo there on the first start, and
# the start-up box (in the editor's log, scripted) saying where.
levels=$user/OneDrive/$documents_name/Quillmoor
log=$user/AppData/Local/Quillmoor/editor.log
printf 'press 0\nwait 2\nrelease 0\nwait 1\n' >"$scratch/paint.txt"
QUILLMOOR_SCRIPT=$(windows_path "$scratch/paint.txt") in_wine start /wait /unix "$menu/Quillmoor.lnk" ||
  fail "the Start-menu entry failed: $(cat "$log" 2>/dev/null)"
for file in EX.BMP EDIT.BMP length.txt; do
  cmp -s "$levels/$file" "$demo/$file" || fail "the first start did not fill Documents\\Quillmoor from the demo ($file)"
done
cmp -s "$levels/vmr.lvl" "$demo/vmr.lvl" && fail "the editor the Start menu started saved no change"
# The folder's name as Windows has it, é and all (the log is UTF-8).
LC_ALL=C grep -q 'Quillmoor: Your level folder is C:\\users\\.*\\OneDrive\\'"$documents_name"'\\Quillmoor: the demo level was put there' \
  "$log" || fail "the start-up box did not say where the level folder is: $(cat "$log" 2>/dev/null)"
cp "$levels/vmr.lvl" "$scratch/edited.lvl"
printf 'wait 1\n' >"$scratch/wait.txt"
QUILLMOOR_SCRIPT=$(windows_path "$scratch/wait.txt") in_wine start /wait /unix "$menu/Quillmoor.lnk" ||
  fail "the second start from the Start menu failed"
cmp -s "$levels/vmr.lvl" "$scratch/edited.lvl" || fail "the second start replaced the edited level"
[ "$(grep -c 'level folder is' "$log")" = 1 ] || fail "the second start said where the level folder is again"

# The command prompt entry: cmd.exe (the recorder in its place, through the
# user's ComSpec) in that folder, with the kit's programs first on PATH.
wine reg add 'HKCU\Environment' /v ComSpec /d "$(windows_path "$recorder")" /f >/dev/null 2>&1
wineserver -w
RECORD_START=$(windows_path "$scratch/record.txt") in_wine start /wait /unix "$menu/Quillmoor command prompt.lnk" ||
  fail "the command prompt entry failed"
wine reg delete 'HKCU\Environment' /v ComSpec /f >/dev/null 2>&1
wineserver -w
[ -f "$scratch/record.txt" ] || fail "the command prompt entry started no cmd.exe"
tr -d '\r' <"$scratch/record.txt" >"$scratch/record.lf"
grep -q "^folder: C:\\\\users\\\\.*\\\\OneDrive\\\\$documents_name\\\\Quillmoor\$" "$scratch/record.lf" ||
  fail "the command prompt does not start in Documents\\Quillmoor: $(cat "$scratch/record.lf")"
grep -qF "PATH: $kit_windows\\bin;" "$scratch/record.lf" || fail "the kit is not first on the prompt's PATH: $(cat "$scratch/record.lf")"
grep -q '^command line: "[^"]*" /k ' "$scratch/record.lf" || fail "cmd.exe is not kept open: $(cat "$scratch/record.lf")"

# %QUILLMOOR_HOME% in place of Documents\Quillmoor: a folder that holds one
# of the kit's files, in any case, gets nothing from the demo (the editor
# then refuses it for the missing tile sheet); a file there is refused, on
# standard error when there is one.
mkdir -p "$scratch/mine"
printf '40 mine.lvl\n' >"$scratch/mine/Length.TXT"
QUILLMOOR_HOME=$(windows_path "$scratch/mine") QUILLMOOR_SCRIPT=$(windows_path "$scratch/wait.txt") \
  in_wine "$kit/bin/quillmoor.exe" 2>/dev/null && fail "the editor started in a folder without a tile sheet"
[ "$(ls -A "$scratch/mine")" = Length.TXT ] || fail "quillmoor.exe changed a folder that held a kit: $(ls -A "$scratch/mine")"
QUILLMOOR_HOME=$(windows_path "$scratch/mine/Length.TXT") in_wine "$kit/bin/quillmoor.exe" 2>"$scratch/refused.txt" &&
  fail "quillmoor.exe took a file for the level folder"
grep -qF 'quillmoor: Z:'"$(windows_path "$scratch/mine/Length.TXT" | cut -c3-)"' is a file, not a folder; set QUILLMOOR_HOME to a folder of your own' \
  "$scratch/refused.txt" || fail "quillmoor.exe did not say why it refused a file: $(cat "$scratch/refused.txt")"

# A level of another folder opened through the association, as Explorer
# opens it: the registered command with %1 the level's full name, started
# with no console. The open command edits that level (scripted), and the
# Pack verb writes abcd.89s beside it, the same as the Linux converter's.
forest=$user/Levels/forest
mkdir -p "$forest"
cp "$demo"/* "$forest/"
forest_level='C:\users\'"$(basename "$user")"'\Levels\forest\vmr.lvl'
run_registered() {  # COMMAND: %1 is the forest's level; started elsewhere, as Explorer may
  (cd "$scratch" && in_wine "$launch_detached" "${1//%1/$forest_level}")
}
QUILLMOOR_SCRIPT=$(windows_path "$scratch/paint.txt") run_registered "$open_command" ||
  fail "the open command failed on $forest_level: $(tail -n 3 "$log")"
cmp -s "$forest/vmr.lvl" "$demo/vmr.lvl" && fail "the open command did not edit the level it was given"
cmp -s "$levels/vmr.lvl" "$scratch/edited.lvl" || fail "the open command edited Documents\\Quillmoor"
run_registered "$pack_command" || fail "the Pack verb failed on $forest_level"
mkdir "$scratch/linux"
cp "$forest/vmr.lvl" "$scratch/linux/"
(cd "$scratch/linux" && printf 'vmr.lvl\n1\n' | "$reference" >/dev/null) || fail "the Linux converter failed"
cmp -s "$forest/abcd.89s" "$scratch/linux/abcd.89s" || fail "the Pack verb wrote no abcd.89s beside the level, or another"

# The uninstaller removes the programs, the entries, the association and the
# editor's log, and leaves the levels: the profiles hold what they held
# before the install, and the level folder.
in_wine "$kit/uninstall.exe" /S || fail "the silent uninstall failed"
for key in "$classes\\.lvl" "$classes\\Quillmoor.Level" "$uninstall_key"; do
  reg_exists "$key" && fail "the uninstall left $key"
done
cmp -s "$levels/vmr.lvl" "$scratch/edited.lvl" || fail "the uninstall did not leave the level"
after=$(profile_files)
kept=./${levels#"$WINEPREFIX/drive_c/users/"}
other=./${forest#"$WINEPREFIX/drive_c/users/"}
extra=$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep '^[<>]' |
  awk -v kept="$kept" -v other="$other" '{ path = substr($0, 3) }
    path != kept && index(path, kept "/") != 1 && index(other, path) != 1 && index(path, other "/") != 1')
[ -z "$extra" ] || fail "the uninstall left or removed more than the levels:
$extra"
[ -d "$levels" ] || fail "the uninstall removed the level folder"
cmp -s "$forest/abcd.89s" "$scratch/linux/abcd.89s" || fail "the uninstall did not leave the other level's abcd.89s"
echo "check_installer: $(basename "$setup") installs, opens levels and uninstalls under wine"
