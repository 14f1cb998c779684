#!/usr/bin/env python3
"""Desktop host start-up: time from starting the `tendalia` executable to the first contentful
paint of its entry page, and the executable's size.

    bench/host/startup.py [--executable build/release/host/tendalia] [--runs 7]

Runs under its own Xvfb when there is no display. The paint time is the page's own
first-contentful-paint entry, read through WebKitGTK's WebDriver once the page is up (the driver
attaches after the paint, so it does not slow what is measured). The first run starts with an
empty profile, as on a new machine; the others reuse it, as every later start does.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(ROOT / "host" / "test"))
import window_test  # noqa: E402  (WebDriver client and helpers)


def one_start(executable, profile, log):
    inspector = window_test.free_port()
    env = dict(os.environ, XDG_DATA_HOME=str(profile / "data"), XDG_CACHE_HOME=str(profile / "cache"),
               GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", ASAN_OPTIONS="detect_leaks=0",
               WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}")
    started = time.time() * 1000
    app = subprocess.Popen([str(executable), "--automation"], env=env, stdout=log, stderr=subprocess.STDOUT,
                           start_new_session=True)
    driver = None
    try:
        driver = window_test.WebDriver(inspector, log)
        paint = window_test.wait_for("the first paint", lambda: driver.run(
            "const p = performance.getEntriesByName('first-contentful-paint');"
            "return p.length ? [performance.timeOrigin, p[0].startTime] : null;"), timeout=30)
        print(f"  process start to navigation {paint[0] - started:.0f} ms, navigation to paint {paint[1]:.0f} ms",
              file=sys.stderr)
        return paint[0] + paint[1] - started
    finally:
        if driver:
            driver.close()
        os.killpg(app.pid, 9)
        app.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--executable", default=str(ROOT / "build" / "release" / "host" / "tendalia"))
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1440x900x24", sys.executable] + sys.argv)

    executable = Path(options.executable)
    profile = Path(tempfile.mkdtemp(prefix="tendalia-bench-"))
    try:
        with open(profile / "log.txt", "w") as log:
            times = [one_start(executable, profile, log) for _ in range(options.runs)]
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    size = executable.stat().st_size
    stripped = Path(tempfile.mktemp(prefix="tendalia-stripped-"))
    subprocess.run(["strip", "-o", str(stripped), str(executable)], check=True)
    stripped_size = stripped.stat().st_size
    stripped.unlink()
    print(f"executable            {executable}")
    print(f"size                  {size / 1e6:.1f} MB ({stripped_size / 1e6:.1f} MB stripped)")
    print(f"first paint, new profile   {times[0]:.0f} ms")
    warm = times[1:] or times
    print(f"first paint, later starts  median {statistics.median(warm):.0f} ms, "
          f"min {min(warm):.0f} ms, max {max(warm):.0f} ms ({len(warm)} runs)")


if __name__ == "__main__":
    main()
