"""Runs every benchmark figure against its baseline and prints one table.

Called by bench/run once everything is built:

  measure.py --linux BUILD_DIR [--windows BUILD_DIR] [--quick]

Each program runs in a sandbox of its own making: a private home and XDG
folders, a private session bus and a private Xvfb display (Linux), or a
private Wine prefix with the null graphics driver (Windows). Pairs run
interleaved (start times, hand-offs) or side by side at the same moment in
separate sandboxes (CPU, memory), so drift of the shared machine falls on
both alike.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import bench_windows
from bench_common import LINK, Figure, log, peak_rss_kb, ticks

APP_ID = "org.qav.WebLauncher"
BASELINE_APP_ID = "org.qav.BenchBaseline"
CLK_TCK = os.sysconf("SC_CLK_TCK")
SETTINGS_DIR = ("QAV Community", "QAV Web Launcher")
WITH_XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "with-xvfb")


# --- sandboxes -------------------------------------------------------------


class Session:
    """A private home, XDG folders, session bus and (optionally) X display."""

    def __init__(self, name, display=True):
        self.root = tempfile.mkdtemp(prefix=f"qav-bench-{name}.")
        self.procs = []
        env = {k: v for k, v in os.environ.items()}
        for var in ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                    "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                    "GTK_MODULES", "GTK3_MODULES", "GTK_USE_PORTAL", "DISPLAY", "GDK_GL",
                    "SESSION_MANAGER"):
            env.pop(var, None)
        for sub in ("home", "data", "config", "cache", "state", "runtime"):
            os.mkdir(os.path.join(self.root, sub), 0o700)
        env.update({
            "HOME": f"{self.root}/home",
            "XDG_DATA_HOME": f"{self.root}/data",
            "XDG_CONFIG_HOME": f"{self.root}/config",
            "XDG_CACHE_HOME": f"{self.root}/cache",
            "XDG_STATE_HOME": f"{self.root}/state",
            "XDG_RUNTIME_DIR": f"{self.root}/runtime",
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            # The same quiet GTK as the tests: no accessibility bus, no dconf.
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "GDK_BACKEND": "x11",
        })
        self.env = env
        self.display = None
        self.xvfb_pid = None
        if display:
            self._start_display()
        self._start_bus()

    def _start_display(self):
        # The same private X server as every other script's: it stays up for
        # as long as this session holds the script's standard input open.
        self.display = subprocess.Popen(
            [WITH_XVFB, "sh", "-c", 'echo "$DISPLAY $QAV_XVFB_PID"; exec cat >/dev/null'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        fields = self.display.stdout.readline().split()
        if len(fields) != 2:
            raise RuntimeError("Xvfb gave no display")
        self.env["DISPLAY"] = fields[0]
        self.xvfb_pid = int(fields[1])

    def _start_bus(self):
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             f"--address=unix:path={self.root}/runtime/bus"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon gave no address")
        self.bus = bus
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def write_settings(self, exe_path):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], *SETTINGS_DIR)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump({"qav_web.exePath": exe_path}, f)

    def start(self, argv, **extra_env):
        env = dict(self.env, **extra_env)
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def run(self, argv, check=True, **extra_env):
        env = dict(self.env, **extra_env)
        return subprocess.run(argv, env=env, check=check, capture_output=True, text=True)

    def name_owned(self, name):
        out = self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.NameHasOwner", name]).stdout
        return "true" in out

    def wait_name(self, name, owned, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.name_owned(name) == owned:
                return
            time.sleep(0.01)
        raise RuntimeError(f"{name} still {'un' if owned else ''}owned after {timeout} s")

    def stop(self, proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc in self.procs:
            self.procs.remove(proc)

    def close(self):
        for proc in list(self.procs):
            self.stop(proc)
        if self.bus.poll() is None:
            self.bus.terminate()
            self.bus.wait()
        if self.display is not None:
            self.display.stdin.close()
            self.display.wait()
        shutil.rmtree(self.root, ignore_errors=True)


# --- statistics and the table -----------------------------------------------


def spread(values, unit, digits=1):
    if not values:
        return "-"
    if isinstance(values, str):
        return values
    med = statistics.median(values)
    return f"{med:.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f}) {unit}"


def ratio_of(ours, base):
    return statistics.median(ours) / statistics.median(base)


def print_table(figures, runs_note):
    rows = [("figure", "launcher median (min-max)", "baseline median (min-max)", "ratio",
             "target", "result")]
    for f in figures:
        rows.append((f.name, spread(f.ours, f.unit), spread(f.base, f.unit),
                     "-" if f.ratio is None else f"{f.ratio:.2f}", f.target,
                     "met" if f.met else "MISSED"))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    sep = "  "
    for i, row in enumerate(rows):
        print(sep.join(cell.ljust(widths[j]) for j, cell in enumerate(row)).rstrip())
        if i == 0:
            print(sep.join("-" * w for w in widths))
    print()
    for f in figures:
        if f.note:
            print(f"- {f.name}: {f.note}")
    print(runs_note)


# --- Linux figures ------------------------------------------------------------


class Linux:
    def __init__(self, build, runs):
        self.launcher = os.path.join(build, "src/platform/linux/qav-web-launcher")
        b = os.path.join(build, "bench")
        self.window = os.path.join(b, "qav-bench-gtk-window")
        self.app = os.path.join(b, "qav-bench-gtk-app")
        self.client = os.path.join(b, "qav-bench-client")
        self.stamp_exec = os.path.join(b, "qav-bench-stamp-exec")
        self.xprobe = os.path.join(b, "qav-bench-x")
        self.runs = runs

    def first_frame(self):
        """Start to first frame, probe-started, pairs interleaved."""
        session = Session("frame")
        session.write_settings(self.client)
        ours, base, ours_hwm, base_hwm = [], [], [], []
        try:
            def probe(argv):
                out = session.run([self.xprobe, "first-frame", "--", *argv]).stdout
                values = dict(item.split("=") for item in out.split())
                return float(values["frame_ms"]), int(values["hwm_kb"])

            # One of each first, not counted: the first start reads every
            # library and theme file from disk.
            probe([self.window])
            probe([self.launcher])
            session.wait_name(APP_ID, False)
            for i in range(self.runs["frame"]):
                order = ("base", "ours") if i % 2 == 0 else ("ours", "base")
                for which in order:
                    if which == "ours":
                        ms, kb = probe([self.launcher])
                        ours.append(ms)
                        ours_hwm.append(kb / 1024)
                        # The next start must be a first start again.
                        session.wait_name(APP_ID, False)
                    else:
                        ms, kb = probe([self.window])
                        base.append(ms)
                        base_hwm.append(kb / 1024)
        finally:
            session.close()
        return ours, base, ours_hwm, base_hwm

    def hand_off(self):
        """A second start with a link until the primary has it, with hyperfine."""
        session = Session("handoff")
        session.write_settings(self.client)
        work = tempfile.mkdtemp(prefix="qav-bench-handoff.")
        stamps = {k: os.path.join(work, k) for k in ("ours-t0", "base-t0", "client", "received")}
        try:
            primary = session.start([self.launcher], QAV_BENCH_CLIENT_STAMPS=stamps["client"])
            session.wait_name(APP_ID, True)
            session.run([self.xprobe, "wait-mapped", str(primary.pid)])
            session.start([self.app], QAV_BENCH_RECEIVED=stamps["received"])
            session.wait_name(BASELINE_APP_ID, True)
            times = {"ours": [], "base": []}
            rounds, per_round = self.runs["handoff_rounds"], self.runs["handoff_per_round"]
            commands = {
                "ours": f"{self.stamp_exec} {stamps['ours-t0']} {self.launcher} '{LINK}'",
                "base": f"{self.stamp_exec} {stamps['base-t0']} {self.app} '{LINK}'",
            }
            for r in range(rounds):
                order = ("base", "ours") if r % 2 == 0 else ("ours", "base")
                for which in order:
                    export = os.path.join(work, f"{which}-{r}.json")
                    # The pause before each run lets the client of the run
                    # before end and the launcher return to waiting.
                    session.run(["hyperfine", "-N", "--style", "none", "--runs", str(per_round),
                                 "--warmup", "1" if r < 2 else "0", "--prepare", "sleep 0.05",
                                 "--export-json", export, commands[which]])
                    with open(export) as f:
                        times[which] += [t * 1e3 for t in json.load(f)["results"][0]["times"]]
            time.sleep(0.3)
            t0 = [int(x) for x in open(stamps["ours-t0"]).read().split()]
            client = [int(x) for x in open(stamps["client"]).read().split()]
            received = open(stamps["received"]).read().splitlines()
            base_starts = len(open(stamps["base-t0"]).read().split())
            # Every link must have arrived: one client start per launcher run,
            # one received argv per baseline run (warm-ups included).
            if len(client) != len(t0):
                raise RuntimeError(f"{len(t0)} links handed over, {len(client)} clients started")
            if len(received) != base_starts or any(line != LINK for line in received):
                raise RuntimeError(f"{base_starts} baseline hand-offs, {len(received)} received")
            to_client = [(c - s) / 1e6 for s, c in zip(t0, client)]
            session.stop(primary)
        finally:
            session.close()
            shutil.rmtree(work, ignore_errors=True)
        return times["ours"], times["base"], to_client

    def cpu_and_memory(self):
        """Launcher and bare window side by side, each with its own display."""
        ours_s, base_s = Session("cpu-ours"), Session("cpu-base")
        ours_s.write_settings(self.client)
        ours_cpu, base_cpu, ours_mem, base_mem = [], [], [], []
        seconds = self.runs["cpu_seconds"]
        try:
            for _ in range(self.runs["cpu_samples"]):
                ours = ours_s.start([self.launcher])
                base = base_s.start([self.window])
                ours_s.run([self.xprobe, "wait-mapped", str(ours.pid)])
                base_s.run([self.xprobe, "wait-mapped", str(base.pid)])
                time.sleep(2)
                pids = {"ours": (ours.pid, ours_s.xvfb_pid), "base": (base.pid, base_s.xvfb_pid)}
                before = {k: sum(ticks(p) for p in v) for k, v in pids.items()}
                time.sleep(seconds)
                after = {k: sum(ticks(p) for p in v) for k, v in pids.items()}
                ours_cpu.append(after["ours"] - before["ours"])
                base_cpu.append(after["base"] - before["base"])
                ours_mem.append(peak_rss_kb(ours.pid) / 1024)
                base_mem.append(peak_rss_kb(base.pid) / 1024)
                ours_s.stop(ours)
                base_s.stop(base)
                ours_s.wait_name(APP_ID, False)
        finally:
            ours_s.close()
            base_s.close()
        return ours_cpu, base_cpu, ours_mem, base_mem

    def idle(self):
        """Ticks over the same seconds: minimised while waiting, an error
        status, a client running, and the bare window without its timer."""
        cases = {}
        sessions = []
        try:
            minimised = Session("idle-min")
            sessions.append(minimised)
            minimised.write_settings(self.client)
            p = minimised.start([self.launcher])
            minimised.run([self.xprobe, "wait-mapped", str(p.pid)])
            time.sleep(0.5)
            minimised.run([self.xprobe, "unmap", str(p.pid)])
            cases["minimised, waiting"] = (minimised, p)

            error = Session("idle-error")
            sessions.append(error)
            p = error.start([self.launcher])  # no settings: "QAV not found!"
            error.run([self.xprobe, "wait-mapped", str(p.pid)])
            cases["status error (no client set)"] = (error, p)

            playing = Session("idle-client")
            sessions.append(playing)
            playing.write_settings(self.client)
            hold_ms = str(int((self.runs["idle_seconds"] * self.runs["idle_samples"] + 10) * 1e3))
            p = playing.start([self.launcher], QAV_BENCH_CLIENT_HOLD_MS=hold_ms)
            playing.run([self.xprobe, "wait-mapped", str(p.pid)])
            playing.run([self.launcher, LINK])
            cases["status launched (client runs)"] = (playing, p)

            still = Session("idle-base")
            sessions.append(still)
            p = still.start([self.window, "--still"])
            still.run([self.xprobe, "wait-mapped", str(p.pid)])
            cases["base"] = (still, p)

            time.sleep(2)
            results = {k: [] for k in cases}
            for _ in range(self.runs["idle_samples"]):
                pids = {k: (p.pid, s.xvfb_pid) for k, (s, p) in cases.items()}
                before = {k: sum(ticks(x) for x in v) for k, v in pids.items()}
                time.sleep(self.runs["idle_seconds"])
                after = {k: sum(ticks(x) for x in v) for k, v in pids.items()}
                for k in cases:
                    results[k].append(after[k] - before[k])
        finally:
            for s in sessions:
                s.close()
        base = results.pop("base")
        return results, base


def linux_figures(build, runs):
    linux = Linux(build, runs)
    figures = []

    log(f"start to first frame, {runs['frame']} pairs")
    ours, base, _, _ = linux.first_frame()
    r = ratio_of(ours, base)
    figures.append(Figure("start to first frame, Linux", "ms", ours, base, "<= 1.15 x",
                          r <= 1.15, r))

    log(f"hand-off, {runs['handoff_rounds']} rounds of {runs['handoff_per_round']} runs each")
    ours, base, to_client = linux.hand_off()
    r = ratio_of(ours, base)
    figures.append(Figure("hand-off (second start until the primary has it), Linux", "ms", ours,
                          base, "<= 1.15 x", r <= 1.15, r))
    hand_off = statistics.median(ours)
    figures.append(Figure(
        "link handed over until the client runs, Linux", "ms", to_client, ours,
        f"<= hand-off + 3 ms ({hand_off + 3:.1f})", statistics.median(to_client) <= hand_off + 3,
        note="baseline column: the launcher's own hand-off of the same runs"))

    log(f"CPU and memory while waiting, {runs['cpu_samples']} x {runs['cpu_seconds']} s")
    ours_cpu, base_cpu, ours_mem, base_mem = linux.cpu_and_memory()
    r = ratio_of(ours_cpu, base_cpu)
    figures.append(Figure(f"CPU while waiting, spinner shown, {runs['cpu_seconds']} s "
                          "(process + Xvfb)", "ticks", ours_cpu, base_cpu, "<= 1.2 x", r <= 1.2, r,
                          note=f"1 tick = {1000 // CLK_TCK} ms of CPU"))
    r = ratio_of(ours_mem, base_mem)
    figures.append(Figure("peak resident memory (VmHWM after start + 12 s waiting), Linux", "MB",
                          ours_mem, base_mem, "<= 1.2 x", r <= 1.2, r))

    log(f"CPU while idle, {runs['idle_samples']} x {runs['idle_seconds']} s")
    idle, still = linux.idle()
    for name, values in idle.items():
        figures.append(Figure(f"CPU {name}, {runs['idle_seconds']} s (process + Xvfb)", "ticks",
                              values, still, "~ 0 (<= 1 tick)", max(values) <= 1,
                              note="baseline: the bare window without its timer"
                              if name.startswith("minimised") else ""))
    return figures


# --- Windows figures ----------------------------------------------------------


def windows_figures(build, runs):
    return bench_windows.figures(build, runs)


# --- main ---------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux")
    parser.add_argument("--windows")
    parser.add_argument("--quick", action="store_true", help="fewer runs, for trying the bench")
    args = parser.parse_args()
    if not args.linux and not args.windows:
        parser.error("give --linux, --windows or both")

    runs = {"frame": 20, "handoff_rounds": 6, "handoff_per_round": 5, "cpu_samples": 5,
            "cpu_seconds": 10, "idle_samples": 3, "idle_seconds": 10, "wine_samples": 3,
            "wine_seconds": 10, "wine_handoffs": 30}
    if args.quick:
        runs = {"frame": 6, "handoff_rounds": 2, "handoff_per_round": 5, "cpu_samples": 1,
                "cpu_seconds": 10, "idle_samples": 1, "idle_seconds": 10, "wine_samples": 1,
                "wine_seconds": 10, "wine_handoffs": 8}

    started = time.monotonic()
    figures = []
    if args.linux:
        figures += linux_figures(args.linux, runs)

    if args.windows:
        log("Windows figures")
        figures += windows_figures(args.windows, runs)

    print()
    print_table(figures, f"Measured in {time.monotonic() - started:.0f} s on "
                f"{os.cpu_count()} cores; medians over the runs shown.")
    return 0 if all(f.met for f in figures) else 1


if __name__ == "__main__":
    sys.exit(main())
