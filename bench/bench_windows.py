"""The Windows figures: the executable's imports, memory and CPU under Wine
against the bare Win32 window, and a later start's hand-off under Wine
against the least a later start can do.

Each program runs in a Wine prefix of its own (kept in the build folder, so
only the first run pays for creating them), with Wine's null graphics driver,
so its windows are real windows without a display. The two run at the same
moment, each with its own wineserver.
"""

import os
import signal
import statistics
import subprocess
import time

from bench_common import LINK, Figure, log, peak_rss_kb, ticks

WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
OBJDUMP = "x86_64-w64-mingw32-objdump"


def imports_of(exe):
    out = subprocess.run([OBJDUMP, "-p", exe], check=True, capture_output=True, text=True).stdout
    return [line.split(":", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]


def self_contained(exe):
    """Every imported DLL is one of the system's own (Wine ships exactly the
    system's DLLs), and nothing else is needed beside the executable."""
    imports = imports_of(exe)
    foreign = [d for d in imports if not os.path.exists(os.path.join(WINE_DLLS, d.lower()))]
    return imports, foreign


class Prefix:
    def __init__(self, folder):
        self.folder = folder
        env = dict(os.environ)
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(var, None)
        env.update({"WINEPREFIX": folder, "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml="})
        self.env = env
        if not os.path.exists(os.path.join(folder, "system.reg")):
            log(f"creating the Wine prefix {folder} (once)")
            os.makedirs(folder, exist_ok=True)
            self.call(["wineboot", "-i"])
            self.call(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                       "/d", "null", "/f"])
            self.call(["wineserver", "-w"])

    def call(self, argv):
        subprocess.run(argv, env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def roaming(self):
        users = os.path.join(self.folder, "drive_c", "users")
        for name in sorted(os.listdir(users)):
            candidate = os.path.join(users, name, "AppData", "Roaming")
            if name != "Public" and os.path.isdir(candidate):
                return candidate
        raise RuntimeError(f"no roaming folder in {self.folder}")

    def start(self, argv):
        return subprocess.Popen(["wine", *argv], env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def server_pid(self):
        """The prefix's wineserver: it works in a folder named after the
        prefix's device and inode."""
        st = os.stat(self.folder)
        name = f"server-{st.st_dev:x}-{st.st_ino:x}"
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if (os.path.basename(os.readlink(f"/proc/{pid}/cwd")) == name and
                        b"wineserver" in open(f"/proc/{pid}/cmdline", "rb").read()):
                    return int(pid)
            except OSError:
                continue
        raise RuntimeError(f"no wineserver for {self.folder}")

    def stop(self, proc):
        self.call(["wineserver", "-k"])
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGKILL)
            proc.wait()


def program_pid(exe_name, prefix, timeout=60):
    """The Linux process that runs EXE_NAME under Wine in PREFIX (the machine
    may run other copies of the same program in other prefixes)."""
    wanted = b"WINEPREFIX=" + os.fsencode(prefix.folder)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
                # Wine names the process after the Windows program it runs.
                if not cmdline.split(" ")[0].endswith(exe_name):
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if wanted not in f.read().split(b"\0"):
                        continue
            except OSError:
                continue
            return int(pid)
        time.sleep(0.1)
    raise RuntimeError(f"{exe_name} did not start under Wine")


def hand_off(prefix, launcher, baseline, count):
    """A later start with a link until it has ended with the running copy
    having the link, the launcher's against the bare hand-off program, in
    interleaved pairs handing to the same running launcher. The prefix has no
    settings, so each link ends at "QAV not found!" and starts no client."""

    def timed(exe):
        started = time.monotonic()
        done = subprocess.run(["wine", exe, LINK], env=prefix.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        elapsed = (time.monotonic() - started) * 1e3
        # Both end with 0 only when the running copy took the link.
        if done.returncode != 0:
            raise RuntimeError(f"{os.path.basename(exe)} ended with {done.returncode}")
        return elapsed

    primary = prefix.start([launcher])
    try:
        # Ready once its receiving window takes a link.
        end = time.monotonic() + 60
        while True:
            try:
                timed(baseline)
                break
            except RuntimeError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.5)
        # One of each first, not counted: the first start reads the files.
        timed(launcher)
        timed(baseline)
        ours, base = [], []
        for i in range(count):
            order = ((baseline, base), (launcher, ours)) if i % 2 == 0 else \
                ((launcher, ours), (baseline, base))
            for exe, out in order:
                out.append(timed(exe))
    finally:
        prefix.stop(primary)
    return ours, base


def figures(build, runs):
    launcher = os.path.join(build, "src/platform/windows/qav-web-launcher.exe")
    baseline = os.path.join(build, "bench/qav-bench-win32-window.exe")
    handoff_baseline = os.path.join(build, "bench/qav-bench-win32-handoff.exe")
    out = []

    imports, foreign = self_contained(launcher)
    beside = sorted(f for f in os.listdir(os.path.dirname(launcher)) if f.lower().endswith(".dll"))
    out.append(Figure(
        "Windows executable: self-contained", "", f"1 file, {len(imports)} DLLs imported, "
        f"{len(foreign)} not the system's", "-", "no DLL beside it", not foreign,
        note="imports: " + ", ".join(imports) + (f"; not the system's: {', '.join(foreign)}"
                                                   if foreign else "")
        + (f"; DLLs in its build folder (unused): {', '.join(beside)}" if beside else "")))

    ours_prefix = Prefix(os.path.join(build, "bench-wine-launcher"))
    base_prefix = Prefix(os.path.join(build, "bench-wine-baseline"))
    folder = os.path.join(ours_prefix.roaming(), "QAV Community", "QAV Web Launcher")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as f:
        # Any stored client shows the spinner; it is not started here.
        f.write('{"qav_web.exePath":"C:\\\\windows\\\\system32\\\\notepad.exe"}')

    ours_cpu, base_cpu, ours_mem, base_mem = [], [], [], []
    seconds = runs["wine_seconds"]
    for _ in range(runs["wine_samples"]):
        ours = ours_prefix.start([launcher])
        base = base_prefix.start([baseline])
        try:
            # Wine's start-up (its services, the window's first paint) settles.
            time.sleep(5)
            ours_pid = program_pid("qav-web-launcher.exe", ours_prefix)
            base_pid = program_pid("qav-bench-win32-window.exe", base_prefix)
            pids = {"ours": (ours_pid, ours_prefix.server_pid()),
                    "base": (base_pid, base_prefix.server_pid())}
            before = {k: sum(ticks(p) for p in v) for k, v in pids.items()}
            time.sleep(seconds)
            after = {k: sum(ticks(p) for p in v) for k, v in pids.items()}
            ours_cpu.append(after["ours"] - before["ours"])
            base_cpu.append(after["base"] - before["base"])
            ours_mem.append(peak_rss_kb(ours_pid) / 1024)
            base_mem.append(peak_rss_kb(base_pid) / 1024)
        finally:
            ours_prefix.stop(ours)
            base_prefix.stop(base)

    r = statistics.median(ours_mem) / statistics.median(base_mem)
    out.append(Figure("peak resident memory under Wine, first start waiting (VmHWM)", "MB",
                      ours_mem, base_mem, "<= 1.15 x", r <= 1.15, r))
    r = statistics.median(ours_cpu) / max(statistics.median(base_cpu), 1)
    out.append(Figure(f"CPU while waiting under Wine, {seconds} s (program + wineserver)",
                      "ticks", ours_cpu, base_cpu, "<= 1.2 x", r <= 1.2, r))

    count = runs["wine_handoffs"]
    log(f"later start under Wine, {count} pairs")
    ours, base = hand_off(Prefix(os.path.join(build, "bench-wine-handoff")), launcher,
                          handoff_baseline, count)
    r = statistics.median(ours) / statistics.median(base)
    out.append(Figure("later start with a link under Wine, until the running copy has it", "ms",
                      ours, base, "<= 1.05 x", r <= 1.05, r,
                      note="baseline: a program that only finds the running copy's window, "
                      "sends the link and waits for the reply"))
    return out
