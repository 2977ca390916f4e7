#!/usr/bin/env python3
"""The Windows build's serial line under Wine, against the device simulators.

    wine_upload.py ZUMAROK_EXE EXAMPLES_DIR

For each device, starts serial_sim.py on a pseudo-terminal, maps a COM port
to it (COM7, and COM10, which Windows opens only as \\.\COM10: a link in the
Wine prefix's dosdevices folder, as Wine maps its COM ports), runs the
program there with --upload=DEVICE:PORT on the shipped example and
checks the status, the last line, and that the device's memory is the image
file. Wine cannot set DTR on a pseudo-terminal: that is a warning only.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_one(exe, examples, device, com, size, expect_sent):
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    dosdevices = os.path.join(prefix, "dosdevices")
    work = tempfile.mkdtemp()
    memory = os.path.join(work, "memory")
    sim = subprocess.Popen([sys.executable, os.path.join(HERE, "serial_sim.py"), device, "--boot-delay", "0.3",
                            "--memory", memory, "--lifetime", "60"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    link = os.path.join(dosdevices, com.lower())
    try:
        port = sim.stdout.readline().strip()
        os.makedirs(dosdevices, exist_ok=True)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(port, link)
        shutil.copy(os.path.join(examples, "PROG.HEX"), work)
        started = time.monotonic()
        run = subprocess.run(["wine", exe, "--upload=%s:%s" % (device, com), "PROG.HEX", "0", "A", size], cwd=work,
                             capture_output=True, text=True, timeout=60)
        took = time.monotonic() - started
        out = run.stdout.replace("\r\n", "\n")
        err = run.stderr.replace("\r\n", "\n")
        problems = []
        if run.returncode != 0:
            problems.append("status %d" % run.returncode)
        if expect_sent not in out:
            problems.append("no %r" % expect_sent)
        for _ in range(300):
            if os.path.exists(memory):
                break
            time.sleep(0.01)
        time.sleep(0.05)
        image = open(os.path.join(work, "PROG.bin"), "rb").read() if os.path.exists(os.path.join(work, "PROG.bin")) else b""
        got = open(memory, "rb").read() if os.path.exists(memory) else b""
        if not image or got[:len(image)] != image:
            problems.append("the memory is not the image file")
        print("%s: %s in %.1f s" % (device, "; ".join(problems) or "ok", took))
        if problems:
            print(out)
            print(err)
        return not problems
    finally:
        if os.path.lexists(link):
            os.remove(link)
        sim.stdin.close()
        sim.terminate()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    exe, examples = sys.argv[1], sys.argv[2]
    ok = run_one(exe, examples, "emung", "COM7", "2K", "SENT TO EPROM EMU NG ON COM7 (FW 2.0rc12): 2048 BYTES IN ")
    # From COM10 on, Windows opens a port only as \\.\COM10.
    ok = run_one(exe, examples, "memsim2", "COM10", "8K", "SENT TO MEMSIM2 ON COM10: 8192 BYTES IN ") and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
