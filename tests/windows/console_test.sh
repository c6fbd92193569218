#!/usr/bin/env bash
# The Windows offline program under wine, in consoles that a terminal shows
# (tmux), beside the Linux one:
# - its whole run, redirected to files and on the console, in code pages 950
#   and 65001: the Linux run's output byte for byte (the time taken aside; on
#   the console, the screen line for line);
# - on the console: the password not shown; Ctrl-C at the password prompt ends
#   the run at once with 130 and the echo back; Ctrl-Z then Enter ends the
#   input; alone in its console (as when started from Explorer), a failed run
#   waits for Enter before its window closes, and only then (a command line
#   not understood too);
# - its command line, redirected and on the console: --help and /? the Linux
#   usage with "/?" added, --version and a misuse the Linux program's output
#   byte for byte, nothing read.
#
#   console_test.sh LINUX_OFFLINE_PROGRAM WINDOWS_BUILD
#
# Uses the wine prefix of WINEPREFIX (the test command makes one), or one of
# its own.
set -euo pipefail
linux=$(realpath "${1:?usage: console_test.sh LINUX_OFFLINE_PROGRAM WINDOWS_BUILD}")
windows=$(cd "${2:?WINDOWS_BUILD}" && pwd)/quorrel-offline.exe
scratch=$(mktemp -d)
socket="quorrel-console-$$"
own_prefix=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [ -n "$own_prefix" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=1
  export WINEPREFIX="$scratch/wine"
  wineboot -i >/dev/null 2>&1
fi
failures=0
fail() { echo "console_test: FAIL: $*" >&2; failures=$((failures + 1)); }

answers=$'Food\n3\ntester\nhunter2\n\n'
elapsed='共耗時( [0-9]+ 分)? [0-9]+ 秒'
# The Linux run, which the Windows runs must give.
printf '%s' "$answers" | "$linux" >"$scratch/linux.out" 2>"$scratch/linux.err" || fail "the Linux run failed"
# Its command line's answers, and their statuses.
command_lines=(help:--help slash:/? version:--version misuse:--board)
for command_line in "${command_lines[@]}"; do
  name=${command_line%%:*} status=0
  [ "$name" != slash ] || continue  # not an option on Linux
  "$linux" "${command_line#*:}" </dev/null >"$scratch/linux.$name.out" 2>"$scratch/linux.$name.err" || status=$?
  echo "$status" >"$scratch/linux.$name.status"
done

t() { tmux -L "$socket" "$@"; }
# A session that keeps the server up while the others come and go.
t new-session -d -s keep "sleep 3600"
screen() { t capture-pane -p -J -S - -t run; }
# Waits until the screen shows `text` (which tmux shows without the spaces
# that end a line): a minute at most, against a hang.
wait_for() {
  local i
  for ((i = 0; i < ${QUORREL_WAIT_TENTHS:-600}; i++)); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "no '$1' on the screen:"
  screen >&2
  return 1
}
# Waits until a whole line of the screen matches the extended regular
# expression `pattern`, as wait_for does.
wait_for_line() {
  local i
  for ((i = 0; i < ${QUORREL_WAIT_TENTHS:-600}; i++)); do
    if screen | grep -qxE -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "no line '$1' on the screen:"
  screen >&2
  return 1
}
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
# A console of its own, in a terminal 200 columns wide: `cmd` in code page $1,
# or the program alone (no cmd: it owns the console). The terminal passes
# Ctrl-Z on as a character, as a Windows console has it, instead of stopping
# wine.
start_console() {
  t kill-session -t run 2>/dev/null || true
  t new-session -d -s run -x 200 -y 50 "stty susp undef; $2"
  if [ "$1" != alone ]; then
    wait_for '>'
    t send-keys -t run "chcp $1" Enter
    wait_for "Active code page: $1"
    t send-keys -t run "cls" Enter
  fi
}
type_line() { t send-keys -t run -l "$1" && t send-keys -t run Enter; }

for code_page in 950 65001; do
  encoding=UTF-8
  if [ "$code_page" = 950 ]; then encoding=CP950; fi

  # Redirected: input and output in the console's code page.
  printf '%s' "$answers" | iconv -f UTF-8 -t "$encoding" >"$scratch/in.$code_page"
  start_console "$code_page" "wine cmd"
  type_line "$(windows_path "$windows") < $(windows_path "$scratch/in.$code_page") > $(windows_path "$scratch/out.$code_page") 2> $(windows_path "$scratch/err.$code_page")"
  type_line "echo status %errorlevel%"
  if wait_for "status "; then
    status=$(screen | sed -n 's/^status \([0-9]*\)$/\1/p' | tail -1)
    [ "$status" = 0 ] || fail "code page $code_page, redirected: status $status"
    # The Linux output with the Windows run's time taken, in the code page.
    took=$(iconv -f "$encoding" -t UTF-8 "$scratch/out.$code_page" | grep -oE "$elapsed" | head -1)
    sed -E "s/$elapsed/$took/" "$scratch/linux.out" | iconv -f UTF-8 -t "$encoding" >"$scratch/expected.$code_page"
    cmp -s "$scratch/expected.$code_page" "$scratch/out.$code_page" || {
      fail "code page $code_page, redirected: not the Linux output"
      diff <(iconv -f "$encoding" -t UTF-8 "$scratch/expected.$code_page") \
        <(iconv -f "$encoding" -t UTF-8 "$scratch/out.$code_page") >&2 || true
    }
    cmp -s "$scratch/linux.err" "$scratch/err.$code_page" || fail "code page $code_page, redirected: standard error differs"
  fi
  # The command line, given the answers as input, which it must not read.
  for command_line in "${command_lines[@]}"; do
    name=${command_line%%:*}
    type_line "$(windows_path "$windows") ${command_line#*:} < $(windows_path "$scratch/in.$code_page") > $(windows_path "$scratch/$name.$code_page.out") 2> $(windows_path "$scratch/$name.$code_page.err")"
    type_line "echo $name status %errorlevel%"
  done
  wait_for_line "misuse status [0-9]+" || continue
  for command_line in "${command_lines[@]}"; do
    name=${command_line%%:*} expected=$name
    # On Windows "/?" asks for help, and the usage names it.
    [ "$name" = slash ] && expected=help
    status=$(screen | sed -n "s/^$name status \([0-9]*\)\$/\1/p" | tail -1)
    [ "$status" = "$(<"$scratch/linux.$expected.status")" ] || fail "code page $code_page, ${command_line#*:}: status $status"
    for stream in out err; do
      iconv -f "$encoding" -t UTF-8 "$scratch/$name.$code_page.$stream" >"$scratch/$name.$code_page.$stream.utf8" ||
        fail "code page $code_page, ${command_line#*:}: standard $stream is not in the code page"
    done
    [ ! -s "$scratch/$name.$code_page.err.utf8" ] || [ "$name" = misuse ] ||
      fail "code page $code_page, ${command_line#*:}: $(<"$scratch/$name.$code_page.err.utf8")"
    if [ "$expected" = help ]; then
      grep -qF -- '-h, --help, /?' "$scratch/$name.$code_page.out.utf8" || fail "code page $code_page, ${command_line#*:}: no /? in the usage"
      not_options() { grep -vE -- '^  -(h|V), --' "$1"; }
      diff <(not_options "$scratch/linux.help.out") <(not_options "$scratch/$name.$code_page.out.utf8") >&2 ||
        fail "code page $code_page, ${command_line#*:}: not the Linux usage"
    else
      cmp -s "$scratch/linux.$name.out" "$scratch/$name.$code_page.out.utf8" || fail "code page $code_page, ${command_line#*:}: not the Linux output"
      cmp -s "$scratch/linux.$name.err" "$scratch/$name.$code_page.err.utf8" || fail "code page $code_page, ${command_line#*:}: not the Linux error"
    fi
  done

  # On the console, typed: the screen of the Linux run in the same terminal.
  type_line "$(windows_path "$windows")"
  wait_for "請輸入看板名稱:" && type_line Food
  wait_for "請輸入每天不得超過幾篇:" && type_line 3
  wait_for "請輸入帳號:" && type_line tester
  wait_for "請輸入密碼:" && type_line hunter2
  wait_for "按 Enter 結束" && type_line ""
  type_line "echo status %errorlevel%"
  wait_for "status " || continue
  screen >"$scratch/windows.screen.$code_page"
  grep -qx "status 0" "$scratch/windows.screen.$code_page" || fail "code page $code_page, console: not status 0"
  if grep -q hunter2 "$scratch/windows.screen.$code_page"; then fail "code page $code_page, console: the password was shown"; fi
  if [ ! -f "$scratch/linux.screen" ]; then
    t kill-session -t run
    t new-session -d -s run -x 200 -y 50 "$linux; s=\$?; echo; echo status \$s; sleep 600"
    wait_for "請輸入看板名稱:" && type_line Food
    wait_for "請輸入每天不得超過幾篇:" && type_line 3
    wait_for "請輸入帳號:" && type_line tester
    wait_for "請輸入密碼:" && type_line hunter2
    wait_for "按 Enter 結束" && type_line ""
    wait_for "status " && screen >"$scratch/linux.screen"
  fi
  # From the notice before the first prompt to the final prompt.
  # Wine's console leaves the spaces that end a line undrawn.
  run_lines() { sed -n '/^離線版/,/按 Enter 結束/p' "$1" | sed -E "s/$elapsed/共耗時 … 秒/; s/ +\$//"; }
  diff <(run_lines "$scratch/linux.screen") <(run_lines "$scratch/windows.screen.$code_page") >&2 ||
    fail "code page $code_page, console: not the Linux run's screen"
  [ -n "$(run_lines "$scratch/linux.screen")" ] || fail "no run on the Linux screen"

  # The usage on the console, as the redirected one says it.
  start_console "$code_page" "wine cmd"
  type_line "$(windows_path "$windows") /?"
  type_line "echo usage status %errorlevel%"
  wait_for_line "usage status [0-9]+" || continue
  screen | grep -qx "usage status 0" || fail "code page $code_page, /? on the console: not status 0"
  diff <(sed 's/ *$//' "$scratch/help.$code_page.out.utf8") <(screen | sed -n '/^用法:/,/^服務:/p' | sed 's/ *$//') >&2 ||
    fail "code page $code_page, /? on the console: not the usage"
done

# Ctrl-C at the password prompt: the run ends at once with 130, the typed
# part of the password never shown, and the terminal echoes again. (Wine's cmd
# ends on Ctrl-C too, so the program runs alone in its console.)
start_console alone "wine $windows; s=\$?; echo; echo status \$s; read -r line; echo \"read \$line\"; sleep 600"
wait_for "請輸入看板名稱:" && type_line Food
wait_for "請輸入每天不得超過幾篇:" && type_line 3
wait_for "請輸入帳號:" && type_line tester
wait_for "請輸入密碼:" && t send-keys -t run -l "hunt" && sleep 0.5 && t send-keys -t run C-c
wait_for "已中斷"
wait_for "status 130"
t send-keys -t run -l "echoed"
wait_for "echoed"
type_line ""
wait_for "read echoed"
if screen | grep -q hunt; then fail "Ctrl-C at the password prompt: the typed part was shown"; fi

# Ctrl-Z then Enter at a prompt is the end of input: a failure, and in cmd's
# console no wait for Enter.
start_console 65001 "wine cmd"
type_line "$(windows_path "$windows")"
wait_for "請輸入看板名稱:" && t send-keys -t run C-z Enter
wait_for "輸入已結束，沒有回答「請輸入看板名稱: 」"
type_line "echo status %errorlevel%"
wait_for "status 1"

# Alone in its console, as when started from Explorer: the failure stays on
# the screen until Enter.
start_console alone "wine $windows; s=\$?; echo; echo status \$s; sleep 600"
wait_for "請輸入看板名稱:" && t send-keys -t run C-z Enter
wait_for "輸入已結束，沒有回答「請輸入看板名稱: 」"
wait_for "按 Enter 結束"
sleep 1
if screen | grep -q "^status"; then fail "alone in its console: the program ended before Enter"; fi
type_line ""
wait_for "status 1"
# So does a command line it does not understand (a file dropped on it).
start_console alone "wine $windows --board; s=\$?; echo; echo status \$s; sleep 600"
wait_for "無法理解的參數「--board」"
wait_for "按 Enter 結束"
sleep 1
if screen | grep -q "^status"; then fail "alone in its console, a misuse: the program ended before Enter"; fi
type_line ""
wait_for "status 2"

if ((failures)); then exit 1; fi
echo "console_test: passed"
