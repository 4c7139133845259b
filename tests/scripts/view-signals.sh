#!/usr/bin/env bash
# The interactive program ends on SIGTERM or SIGHUP through the handler that
# removes the temporary files of saves in progress: it exits with 128 + the
# signal rather than being killed by it.
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
work="$(mktemp -d /tmp/pixoran-signals-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cp "$build/pixoran" "$work/pixoran"
QT_QPA_PLATFORM=offscreen python3 - "$work" <<'PY'
import os, signal, subprocess, sys, time
work = sys.argv[1]
status = 0
for sig in (signal.SIGTERM, signal.SIGHUP):
    ini = os.path.join(work, "pixoran.ini")
    p = subprocess.Popen([os.path.join(work, "pixoran")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         restore_signals=True)
    for _ in range(500):  # up and running: its settings file has been written
        if os.path.exists(ini) and os.path.getsize(ini) > 0:
            break
        time.sleep(0.02)
    time.sleep(0.3)
    p.send_signal(sig)
    _, st = os.waitpid(p.pid, 0)
    if not os.WIFEXITED(st) or os.WEXITSTATUS(st) != 128 + sig:
        print("view-signals: %s: %s" % (sig.name, "killed by the signal" if os.WIFSIGNALED(st) else "status %d" % os.WEXITSTATUS(st)))
        status = 1
    left = [f for f in os.listdir(work) if f.endswith(".tmp")]
    if left:
        print("view-signals: left", left)
        status = 1
print("view-signals: ok" if status == 0 else "view-signals: failed")
sys.exit(status)
PY
