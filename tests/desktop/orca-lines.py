#!/usr/bin/python3
"""Runs Orca for a test's desktop: the file given by --debug-file is written a line at a time, so
that the test reads each line Orca says as soon as it is said (Orca leaves it to Python's block
buffering), and Orca starts beside the Orcas of other tests' desktops, which it would take for
another of its own in this session (it looks for any process of the user named "orca")."""
import builtins
import sys

_open = builtins.open


def line_buffered(file, mode="r", *args, **kwargs):
    if mode == "w" and isinstance(file, str) and file.endswith(".log") and not args and "buffering" not in kwargs:
        return _open(file, mode, buffering=1, **kwargs)
    return _open(file, mode, *args, **kwargs)


builtins.open = line_buffered
sys.argv[0] = "/usr/bin/orca"
with _open("/usr/bin/orca") as program:
    code = compile(program.read(), "/usr/bin/orca", "exec")
launcher = {"__name__": "orca_launcher", "__file__": "/usr/bin/orca"}
exec(code, launcher)
launcher["otherOrcas"] = lambda: []
sys.exit(launcher["main"]())
