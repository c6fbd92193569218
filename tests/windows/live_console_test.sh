#!/usr/bin/env bash
# The Windows live program under wine, in a console that a terminal shows
# (tmux), against the test run's PTT server: Ctrl-C during the scan ends the
# run as on Linux (no post, a logout, the final prompt, status 130), with the
# console's echo on after it.
#
#   live_console_test.sh STATE WINDOWS_BUILD
#
# STATE is the live fixture's file (tests/live/peer_fixture.sh). Uses the wine
# prefix of WINEPREFIX (the test command makes one), or one of its own.
set -euo pipefail
state=${1:?usage: live_console_test.sh STATE WINDOWS_BUILD}
windows=$(cd "${2:?WINDOWS_BUILD}" && pwd)/quorrel-live-test.exe
if [ ! -f "$state" ] || grep -q '^skipped=' "$state"; then
  echo "live_console_test: SKIPPED: no PTT server in this test run"
  exit 77
fi
kit=$(sed -n 's/^kit=//p' "$state")
dir=$(sed -n 's/^dir=//p' "$state")
port=$(sed -n 's/^big5_port=//p' "$state")
scratch=$(mktemp -d)
socket="quorrel-live-console-$$"
own_prefix=
relay=
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [ -n "$relay" ]; then kill "$relay" 2>/dev/null || true; fi
  if [ -n "$own_prefix" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "live_console_test: FAIL: $*" >&2; failures=$((failures + 1)); }

# A board whose scan takes a while: yesterday's 600 articles, in Taipei's days.
board=WinScan
if [ ! -d "$dir/home/boards/W/$board" ]; then
  "$kit/ptt-peer" add-user "$dir" wcscan 'Scan1234' --nick 掃描者 >/dev/null
  "$kit/ptt-peer" add-board "$dir" "$board" >/dev/null
  yesterday=$(TZ=Asia/Taipei date -d yesterday +%F)
  for ((i = 0; i < 600; i++)); do
    printf '%s\t%s %02d:%02d:00\twc%d\t作者\t10.0.0.%d\t[閒聊] 第 %d 篇\n' \
      "$board" "$yesterday" $((i / 60 + 1)) $((i % 60)) $((i % 7)) $((i % 7 + 1)) "$i"
  done >"$scratch/articles.tsv"
  "$kit/ptt-peer" load "$dir" "$scratch/articles.tsv" >/dev/null
fi
# The live label loads every board before its tests run side by side.
if [ -n "${QUORREL_LIVE_LOAD_ONLY:-}" ]; then exit 0; fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=1
  export WINEPREFIX="$scratch/wine"
  wineboot -i >/dev/null 2>&1
fi

# The program reaches the server through a relay that passes the server's
# screens at 40 KB/s: the scan then lasts half a minute or more on any machine
# (a slow one makes it longer, never shorter), so the Ctrl-C below meets it.
python3 -u - "$port" >"$scratch/relay-port" <<'RELAY' &
import socket, sys, threading, time
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1])
def carry(source, target, bytes_per_second):
    try:
        while data := source.recv(4096):
            target.sendall(data)
            if bytes_per_second:
                time.sleep(len(data) / bytes_per_second)
    except OSError:
        pass
    for end in (source, target):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    threading.Thread(target=carry, args=(client, server, 0), daemon=True).start()
    threading.Thread(target=carry, args=(server, client, 40000), daemon=True).start()
RELAY
relay=$!
for ((i = 0; i < 100; i++)); do
  [ -s "$scratch/relay-port" ] && break
  sleep 0.1
done
relay_port=$(cat "$scratch/relay-port")

t() { tmux -L "$socket" "$@"; }
screen() { t capture-pane -p -J -S - -t run; }
wait_for() {
  local i
  for ((i = 0; i < 600; i++)); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "no '$1' on the screen:"
  screen >&2
  return 1
}
type_line() { t send-keys -t run -l "$1" && t send-keys -t run Enter; }

# Alone in its console: wine's cmd would end on the Ctrl-C too.
t new-session -d -s run -x 200 -y 50 \
  "env QUORREL_TEST_SERVICE=telnet://127.0.0.1:$relay_port wine $windows; s=\$?; echo; echo status \$s; sleep 600"
wait_for "請輸入看板名稱:" && type_line "$board"
wait_for "請輸入每天不得超過幾篇:" && type_line 3
wait_for "請輸入帳號:" && type_line wcscan
wait_for "請輸入密碼:" && type_line Scan1234
# The scan begins once its range is known, and lasts half a minute at least
# behind the relay. (Its progress line is not waited for: wine's console shows
# it or not depending on how the prefix was made.)
wait_for "編號範圍"
t send-keys -t run C-c
# Logged out, then the final prompt, whose reply is echoed.
wait_for "按 Enter 結束"
t send-keys -t run -l "echoed"
wait_for "echoed"
t send-keys -t run Enter
wait_for "status 130"
if screen | grep -q "超貼結果\|發文成功"; then fail "the run went on after Ctrl-C"; fi

if ((failures)); then exit 1; fi
echo "live_console_test: passed"
