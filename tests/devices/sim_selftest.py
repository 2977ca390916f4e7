#!/usr/bin/env python3
"""Self-check of serial_sim.py: a host's view of the simulated devices."""

import json
import os
import select
import subprocess
import sys
import tempfile
import time
import tty
import unittest

SIM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "serial_sim.py")


class Port:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.pending = b""

    def write(self, data):
        os.write(self.fd, data)

    def read(self, n, timeout):
        end = time.monotonic() + timeout
        while len(self.pending) < n:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            self.pending += os.read(self.fd, 65536)
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def line(self, timeout=2.0):
        end = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            self.pending += os.read(self.fd, 65536)
        line, self.pending = self.pending.split(b"\n", 1)
        return line.rstrip(b"\r").decode("latin-1")

    def lines_until(self, prefix, timeout=3.0):
        seen = []
        while True:
            line = self.line(timeout)
            if line is None:
                raise AssertionError("no %r line; got %r" % (prefix, seen))
            seen.append(line)
            if line.startswith(prefix):
                return seen

    def close(self):
        os.close(self.fd)


class Sim:
    def __init__(self, tmp, *args):
        self.memory = os.path.join(tmp, "memory.bin")
        self.state = os.path.join(tmp, "state.json")
        self.log = os.path.join(tmp, "events.log")
        self.proc = subprocess.Popen(
            [sys.executable, SIM, *args, "--memory", self.memory, "--state", self.state,
             "--log", self.log, "--lifetime", "30"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.path = self.proc.stdout.readline().decode().strip()

    def open(self):
        return Port(self.path)

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(5)
        self.proc.stdout.close()

    def events(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def saved(self):
        """Memory, state and log lines as written when the host closed the port."""
        deadline = time.monotonic() + 2
        while "CLOSE" not in self.events():
            if time.monotonic() > deadline:
                raise AssertionError("no CLOSE in the log")
            time.sleep(0.02)
        with open(self.memory, "rb") as f:
            memory = f.read()
        with open(self.state) as f:
            state = json.load(f)
        return memory, state, self.events()


class SimulatorTest(unittest.TestCase):
    def setUp(self):
        self.tmpdir = tempfile.TemporaryDirectory()
        self.tmp = self.tmpdir.name
        self.sims = []

    def tearDown(self):
        for sim in self.sims:
            if sim.proc.poll() is None:
                sim.proc.kill()
                sim.proc.wait()
            for pipe in (sim.proc.stdin, sim.proc.stdout):
                pipe.close()
        self.tmpdir.cleanup()

    def start(self, *args):
        sim = Sim(self.tmp, *args)
        self.sims.append(sim)
        return sim

    def test_emung_uploads_after_reset(self):
        init = os.path.join(self.tmp, "init.bin")
        with open(init, "wb") as f:
            f.write(b"\x55" * 0x10000)
        sim = self.start("emung", "--boot-delay", "0.3", "--memory-init", init)
        port = sim.open()
        port.write(b":EMUOFF\r\n")          # lost in the boot loader
        boot = port.lines_until("-> HW: ")
        self.assertEqual(boot[0], "-> Bus set to 27512 EPROM Memory")
        self.assertIn("Emulator Started, waiting for computer contol", boot)
        self.assertEqual(port.line(0.3), None)

        port.write(b":EMUOFF\r\n")
        self.assertEqual(port.line(), "-> HW: v2.1, FW: 2.0rc12, SPI: 0, Auto: 0, "
                                      "Last EPROM: 27512, mygeekyhobby.com 2020 :)")
        self.assertEqual(port.line(), "-> Bus set to 27512 EPROM Memory")
        port.write(b":DIR\r\n")
        self.assertEqual(port.line(), ">")
        port.write(b"256\n4\n\x01\x02\x03\x04")
        self.assertEqual(port.line(), ">")
        port.write(b":SBN\r\n")
        self.assertEqual(port.line(), "->in")
        port.write(b"512\n3\n\xaa\xbb\xcc")
        self.assertEqual(port.line(), "ACK")
        port.write(b":ini256\r\n:EMUON\r\n")
        self.assertEqual(port.line(), "-> Bus set to 27256 EPROM Memory")
        self.assertEqual(port.line(), "-> Emulator Running.")
        port.close()

        memory, state, log = sim.saved()
        self.assertEqual(memory[0:2], b"\x55\x00")     # the firmware's boot write
        self.assertEqual(memory[0x100:0x105], b"\x01\x02\x03\x04\x55")
        self.assertEqual(memory[0x200:0x204], b"\xaa\xbb\xcc\x55")
        self.assertEqual(state["bus"], "27256")
        self.assertTrue(state["running"])
        self.assertEqual(log, ["OPEN", "RESET 1", "BOOT SWALLOWED 9", "CMD :EMUOFF", "CMD :DIR", "DIR 256 4", "DIR DONE",
                               "CMD :SBN", "SBN 512 3", "CMD :ini256", "CMD :EMUON", "CLOSE"])

        port = sim.open()                    # a second open is a second reset
        port.lines_until("-> HW: ")
        port.close()
        sim.stop()
        with open(sim.state) as f:
            self.assertEqual(json.load(f)["resets"], 2)

    def test_emung_stream_timeouts(self):
        sim = self.start("emung", "--no-reset")
        port = sim.open()
        # parseInt gives up after 1 s without a digit, readBytes after 1 s more.
        port.write(b":SBN\r\n")
        self.assertEqual(port.line(), "->in")
        start = time.monotonic()
        port.write(b"7\n")
        self.assertEqual(port.line(4.0), "ACK")
        self.assertTrue(1.8 < time.monotonic() - start < 3.0)

        # :DIR waits for as long as the last byte takes.
        port.write(b":DIR\r\n")
        self.assertEqual(port.line(), ">")
        port.write(b"0\n4\nabc")
        self.assertEqual(port.line(1.5), None)
        port.write(b"d")
        self.assertEqual(port.line(0.5), ">")
        port.close()
        memory, _, log = sim.saved()
        self.assertEqual(memory[0:5], b"abcd\xff")
        self.assertIn("SBN 7 0", log)
        self.assertNotIn("RESET 1", log)

    def test_emung_old_firmware_sync(self):
        sim = self.start("emung", "--no-reset", "--firmware", "2.0rc4")
        port = sim.open()
        port.write(b":EMUOFF\r\n\r\n:dml\r\n")
        self.assertEqual(port.line(), "-> HW: v2.1 @ 115200, FW: 2.0rc4, SPI: 0, Auto: 0, "
                                      "Last EPROM: 27512, mygeekyhobby.com 2020 :)")
        self.assertEqual(port.line(), "-> Bus set to 27512 EPROM Memory")
        port.write(b":EMUON\r\n")
        self.assertEqual(port.line(), "-> Emulator Running!")
        port.close()
        sim.stop()

    def test_memsim2_upload(self):
        sim = self.start("memsim2")
        port = sim.open()
        config = b"MC2P100DN000FF\r\n"
        port.write(config)
        self.assertEqual(port.read(16, 2.0), config)
        image = bytes((i * 7 + 3) & 0xFF for i in range(32 * 1024))
        header = b"MD0032000000FF\r\n"
        port.write(header + image)
        self.assertEqual(port.read(16, 5.0), header)
        port.close()
        memory, state, log = sim.saved()
        self.assertEqual(len(memory), 512 * 1024)
        self.assertEqual(memory[:len(image)], image)
        self.assertEqual(memory[len(image):], b"\xff" * (len(memory) - len(image)))
        self.assertEqual((state["type"], state["reset_polarity"], state["reset_ms"]), ("27256", "P", 100))
        self.assertEqual(log, ["OPEN", "MC " + "MC2P100DN000FF\\r\\n",
                               "MD " + "MD0032000000FF\\r\\n", "MD DONE", "CLOSE"])


if __name__ == "__main__":
    unittest.main()
