"""What both sets of figures share: the link they hand over, the log line,
a process's CPU and peak memory, and one row of the table.

measure.py (the Linux figures and the table) takes them from here, and so
does bench_windows.py (the Windows figures), which needs nothing of
measure.py: measure.py imports it, never the other way round.
"""

import sys

LINK = "qav://jackin?address=1.2.3.4&port=7777"


def log(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def ticks(pid):
    """utime + stime of a whole process (all threads), in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmHWM for {pid}")


class Figure:
    def __init__(self, name, unit, ours, base, target, met, ratio=None, note=""):
        self.name, self.unit, self.ours, self.base = name, unit, ours, base
        self.target, self.met, self.ratio, self.note = target, met, ratio, note
