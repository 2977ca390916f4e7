#!/usr/bin/env python3
"""Simulated EPROM emulators on a pseudo-terminal, for the --upload tests.

    python3 serial_sim.py emung|memsim2 [options]

The first line on stdout is the path of the pty's slave side: the program
under test opens it as its serial port.  The simulator keeps only the master
side open, so on Linux poll() on the master reports POLLHUP exactly while no
process has the slave open.  That is how the port's open (the board's
auto-reset for emung) and close are seen.  Output is sent only while the
port is open; whatever is still queued when the host closes it is flushed,
so it never leaks into the next session.

The program ends on EOF of stdin, SIGTERM/SIGINT, or after --lifetime
seconds, writing --memory/--state on the way out.
"""

import argparse
import collections
import errno
import json
import os
import select
import signal
import sys
import termios
import threading
import time
import tty

STREAM_TIMEOUT = 1.0        # Arduino Stream default timeout, per character
NANO_RX_CAPACITY = 63       # 64-byte ring buffer; one slot always stays free
MEMSIM_DATA_TIMEOUT = 15.0  # memSIM2 gives up on a data block after this
BAUD_READ_AHEAD = 256       # with --baud, bytes taken off the pty ahead of the line

NOISE_LINES = [b"\x00\xff#@!?\r\n", b"~%\x1b[7m&*^\xfe\r\n",
               b"\x7f\x80$(#@)\x00\x00\r\n", b"!?!?\xf0\xf1\xf2 ;;\r\n"]


def escape(data):
    out = []
    for b in data:
        if b == 0x0D:
            out.append("\\r")
        elif b == 0x0A:
            out.append("\\n")
        elif b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return "".join(out)


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class Log:
    def __init__(self, path):
        self.f = open(path, "a", encoding="utf-8") if path else None
        self.lock = threading.Lock()

    def __call__(self, text):
        if self.f:
            with self.lock:
                self.f.write(text + "\n")
                self.f.flush()


class Reset(Exception):
    """The board was reset while the firmware was somewhere in its code."""


class Link:
    """The device's end of the serial line.

    The main thread feeds received bytes in; the device thread reads them
    with Arduino-like timeouts.  What happens to received bytes depends on
    what the device is doing: in "discard" (boot loader) they are lost, in
    "busy" (firmware not reading, e.g. in setup()) they pile up in the UART
    buffer until it is full, in "run" they are all kept.
    """

    def __init__(self, master, baud, log):
        self.master = master
        self.byte_time = 10.0 / baud if baud else 0.0
        self.log = log
        self.cond = threading.Condition()
        self.rx = collections.deque()   # (arrival time, byte)
        self.last_arrival = 0.0
        self.mode = "run"
        self.dropped = 0
        self.is_open = False
        self.dead = False
        self.gen = 0
        self.acked = 0

    # --- main thread side
    def feed(self, data):
        with self.cond:
            if self.mode == "discard":
                self.dropped += len(data)
                return
            now = time.monotonic()
            for b in data:
                if self.mode == "busy" and len(self.rx) >= NANO_RX_CAPACITY:
                    self.dropped += 1
                    continue
                if self.byte_time:
                    self.last_arrival = max(now, self.last_arrival) + self.byte_time
                    self.rx.append((self.last_arrival, b))
                else:
                    self.rx.append((now, b))
            self.cond.notify_all()

    def wants_input(self):
        with self.cond:
            if self.dead:
                return False
            return not self.byte_time or len(self.rx) < BAUD_READ_AHEAD

    def set_open(self, is_open):
        with self.cond:
            self.is_open = is_open

    def reset(self):
        with self.cond:
            self.gen += 1
            self.rx.clear()
            self.mode = "discard"
            self.cond.notify_all()

    # --- device thread side
    def _check(self):
        if self.gen != self.acked:
            self.acked = self.gen
            raise Reset()

    def set_mode(self, mode):
        with self.cond:
            self._check()
            self.mode = mode

    def take_dropped(self):
        with self.cond:
            n, self.dropped = self.dropped, 0
            return n

    def _wait_byte(self, deadline, consume):
        with self.cond:
            while True:
                self._check()
                now = time.monotonic()
                if self.rx and self.rx[0][0] <= now:
                    return self.rx.popleft()[1] if consume else self.rx[0][1]
                if deadline is not None and now >= deadline:
                    return None
                wake = deadline
                if self.rx and (wake is None or self.rx[0][0] < wake):
                    wake = self.rx[0][0]
                self.cond.wait(None if wake is None else wake - now)

    def read(self, timeout=None, deadline=None):
        if timeout is not None:
            deadline = time.monotonic() + timeout
        return self._wait_byte(deadline, True)

    def peek(self, timeout):
        return self._wait_byte(time.monotonic() + timeout, False)

    def read_nowait(self):
        return self._wait_byte(time.monotonic(), True)

    def sleep(self, seconds):
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                self._check()
                now = time.monotonic()
                if now >= deadline:
                    return
                self.cond.wait(deadline - now)

    def send(self, data):
        step = 8 if self.byte_time else len(data)
        for i in range(0, len(data), step):
            chunk = data[i:i + step]
            with self.cond:
                self._check()
                if self.is_open and not self.dead:
                    self._write(chunk)
            if self.byte_time:
                self.sleep(len(chunk) * self.byte_time)

    def _write(self, chunk):
        give_up = time.monotonic() + 1.0
        while chunk:
            try:
                n = os.write(self.master, chunk)
                chunk = chunk[n:]
            except BlockingIOError:
                if time.monotonic() > give_up:
                    self.log("TX OVERFLOW %d" % len(chunk))
                    return
                self.cond.wait(0.002)
            except OSError:
                return

    def kill(self):
        with self.cond:
            self.dead = True
            self.rx.clear()


class Device:
    """What the emung and memsim2 models share: memory, faults, the thread."""

    name = ""
    mem_size = 0

    def __init__(self, args, link, log):
        self.args = args
        self.link = link
        self.log = log
        self.mem = bytearray(b"\xff" * self.mem_size)
        if args.memory_init:
            with open(args.memory_init, "rb") as f:
                init = f.read()
            if len(init) > self.mem_size:
                sys.exit("serial_sim: %s is larger than %d bytes" % (args.memory_init, self.mem_size))
            self.mem[:len(init)] = init
        self.data_count = 0
        self.noise = 0

    def start(self):
        threading.Thread(target=self.thread, daemon=True).start()

    def thread(self):
        booting = False
        while True:
            try:
                if self.args.silent:
                    while True:
                        self.link.read()
                if self.args.garbage:
                    self.garbage_loop(booting)
                if booting:
                    self.boot()
                self.loop()
            except Reset:
                booting = True

    def on_open(self):
        if self.args.silent:
            self.log("FAULT silent")
        if self.args.garbage:
            self.log("FAULT garbage")

    def boot(self):
        self.link.set_mode("run")

    def send_noise(self, count):
        for _ in range(count):
            self.link.send(NOISE_LINES[self.noise % len(NOISE_LINES)])
            self.noise += 1

    def read_data(self, timeout=None, deadline=None):
        """Read one byte of image data, where the line faults strike."""
        while True:
            if self.args.stop_after is not None and self.data_count >= self.args.stop_after:
                self.log("FAULT stop-after %d" % self.args.stop_after)
                self.link.kill()
                threading.Event().wait()
            c = self.link.read(timeout, deadline)
            if c is None:
                return None
            index = self.data_count
            self.data_count += 1
            if index == self.args.drop_byte:
                self.log("FAULT drop-byte %d" % index)
                continue
            return c

    def save(self):
        if self.args.memory:
            write_atomically(self.args.memory, bytes(self.mem))
        if self.args.state:
            write_atomically(self.args.state, (json.dumps(self.state(), sort_keys=True) + "\n").encode())


# ---------------------------------------------------------------------------
# EPROM EMU NG: Arduino Nano firmware 2.0rc1 ... 2.0rc12

# EPROM codes as the firmware stores them in its EEPROM.
ROM2716, ROM2732, ROM2764, ROM27128, ROM27256, ROM27512, ROM28C256, ROM28C64 = range(1, 9)

BUS_NAME = {ROM2716: "2716", ROM2732: "2732", ROM2764: "2764", ROM27128: "27128",
            ROM27256: "27256", ROM27512: "27512", ROM28C256: "28C256", ROM28C64: "28C64"}

# The A11..A15 gates sit between the shared address bus and the SRAM, so they
# also apply to the Nano's own writes: with a 27256 bus a write to 0x8000
# lands on 0x0000.  That is why the firmware selects the 27512 bus before it
# loads the SRAM itself.
BUS_MASK = {ROM2716: 0x07FF, ROM2732: 0x0FFF, ROM2764: 0x1FFF, ROM27128: 0x3FFF,
            ROM27256: 0x7FFF, ROM27512: 0xFFFF, ROM28C256: 0xBFFF, ROM28C64: 0x1FFF}

# Pages of 128 bytes loaded from the SPI EEPROM for each type.
LOAD_PAGES = {ROM2716: 16, ROM2732: 32, ROM2764: 64, ROM27128: 128, ROM27256: 256,
              ROM27512: 512, ROM28C256: 512, ROM28C64: 64}

INI_COMMANDS = {":ini16": ROM2716, ":ini32": ROM2732, ":ini64": ROM2764, ":ini128": ROM27128,
                ":ini256": ROM27256, ":ini512": ROM27512, ":iniE256": ROM28C256, ":iniE64": ROM28C64}


class Firmware:
    """What differs between the firmware versions."""

    def __init__(self, version, fw_string, new, **kw):
        self.version = version
        self.fw_string = fw_string          # what the about line reports
        self.new = new                      # the 2.0rc8 line: :EMUOFF, :DIR, prompts, EEPROM types
        self.running_text = kw.get("running_text", "-> Emulator Running.")
        self.boot_write = kw.get("boot_write", False)      # 0x00 to address 1 in setup()
        self.bus_after_sync = kw.get("bus_after_sync", False)
        self.names_c = kw.get("names_c", False)            # "28C256"/"28C64" naming, type 8 valid
        self.sync = ":EMUOFF" if new else ":dml"
        self.about_speed = "" if new else " @ 115200"
        self.boot_running = not new          # old setup() leaves the target bus enabled
        self.spi_page_delay = 0.00505 if new else 0.006
        if not new:
            self.names = ["27xx", "2716", "2732", "2764", "27128", "27256", "27512"]
        elif not self.names_c:
            self.names = ["27xx", "2716", "2732", "2764", "27128", "27256", "27512", "28256"]
        else:
            self.names = ["27xx", "2716", "2732", "2764", "27128", "27256", "27512", "28C256", "28C64"]
        self.last_valid_type = len(self.names) - 1

    def bus_line(self, code):
        if code == ROM28C256 and self.new:
            return "-> Bus set to %s EEPROM Memory" % ("28C256" if self.names_c else "28256")
        if code == ROM28C64 and self.new:
            return "-> Bus set to 28C64 EPROM Memory"
        if code in (ROM2716, ROM2732, ROM2764, ROM27128, ROM27256):
            return "-> Bus set to %s EPROM Memory" % BUS_NAME[code]
        return "-> Bus set to 27512 EPROM Memory"

    def load_line(self, code):
        if code in (ROM2716, ROM27256, ROM27512):
            return "-> Loading %s EPROM from SPI" % BUS_NAME[code]
        if code in (ROM2732, ROM2764, ROM27128):
            return "->  Loading %s EPROM from SPI" % BUS_NAME[code]
        if code == ROM28C256 and self.new:
            return "-> Loading 28C256 EEPROM from SPI"
        if code == ROM28C64 and self.new:
            return "->  Loading 28C64 %s from SPI" % ("EEPROM" if self.names_c else "EPROM")
        return "-> Default: Loading 27512 EPROM from SPI"

    def help_text(self):
        e64 = "28C64" if self.names_c else "2764"
        e256 = "28C256" if self.names_c else "27256"
        return ("-> Help for remote control commands (case sensitive)\n"
                ":EMUOFF   Get sync or stop emulation \n"
                ":EMUON    Start emulation\n"
                ":SPICLR   Erase whole SPI EEPROM - Warning - destroys all data in SPI EEPROM\n"
                ":ini16    Set memory type and address bus for 16Kib ROMs (2716)\n"
                ":ini32    Set memory type and address bus for 32Kib ROMs (2732)\n"
                ":ini64    Set memory type and address bus for 64Kib ROMs (2764)\n"
                ":iniE64   Set memory type and address bus for 64Kib EEPROM (%s)\n"
                ":ini128   Set memory type and address bus for 128Kib ROMs (27128)\n"
                ":ini256   Set memory type and address bus for 256Kib ROMs (27256)\n"
                ":iniE256  Set memory type and address bus for 256Kib EEPROM (%s)\n"
                ":ini512   Set memory type and address bus for 512Kib ROMs (27512)\n"
                ":iniSPI0  Disable save to SPI EEPROM for next uploads\n"
                ":iniSPI1  Enable save to SPI EEPROM for next uploads\n"
                ":iniAuto0 Set auto load off\n"
                ":iniAuto1 Set auto load on\n"
                ":help     This help\n") % (e64, e256)


FIRMWARE = {f.version: f for f in [
    Firmware("2.0rc1", "2.0rc1", False),
    Firmware("2.0rc2", "2.0rc2", False),
    Firmware("2.0rc3", "2.0rc3", False, running_text="-> Emulator Running!", boot_write=True),
    Firmware("2.0rc4", "2.0rc4", False, running_text="-> Emulator Running!", boot_write=True,
             bus_after_sync=True),
    Firmware("2.0rc8", "2.0rc7", True),   # this build reports itself as 2.0rc7
    Firmware("2.0rc9", "2.0rc9", True),
    Firmware("2.0rc10", "2.0rc10", True, boot_write=True),
    Firmware("2.0rc11", "2.0rc9-fix1", True, boot_write=True, names_c=True),
    Firmware("2.0rc12", "2.0rc12", True, boot_write=True, names_c=True, bus_after_sync=True),
]}


class EmuNG(Device):
    name = "emung"
    mem_size = 0x10000

    def __init__(self, args, link, log):
        super().__init__(args, link, log)
        self.fw = FIRMWARE[args.firmware]
        self.spi = bytearray(b"\xff" * 0x10000)   # 25LC512 SPI EEPROM
        # The Nano's own EEPROM keeps the settings over resets.
        self.cfg_type = ROM27512
        self.cfg_save = 0
        self.cfg_auto = 1 if args.autoload else 0
        self.resets = 0
        # The board was powered up before the simulation starts: setup() has
        # run, and the memory is what --memory-init says.
        self.power_on()
        self.last_type = self.cfg_type
        self.auto_load = bool(self.cfg_auto)
        self.running = self.fw.boot_running or self.auto_load

    def power_on(self):
        """RAM state as it is when setup() starts."""
        self.bus = ROM27512
        self.last_type = 0
        self.save_spi = False
        self.auto_load = False
        self.spi_address = 0
        self.frame = bytearray()
        self.buffer = bytearray(513)

    def state(self):
        return {"device": self.name, "firmware": self.fw.version, "bus": BUS_NAME[self.bus],
                "running": self.running, "spi_save": self.save_spi, "auto_load": self.auto_load,
                "resets": self.resets}

    def println(self, text=""):
        self.link.send(text.encode("latin-1") + b"\r\n")

    def write_mem(self, address, value):
        self.mem[address & BUS_MASK[self.bus]] = value

    def set_bus(self, code):
        self.println(self.fw.bus_line(code))
        self.bus = code if code in BUS_MASK else ROM27512

    def about(self):
        self.println("-> HW: v2.1%s, FW: %s, SPI: %d, Auto: %d, Last EPROM: %s, mygeekyhobby.com 2020 :)"
                     % (self.fw.about_speed, self.fw.fw_string, self.save_spi, self.auto_load,
                        self.fw.names[self.last_type]))

    # --- reset and setup()
    def boot(self):
        link = self.link
        if not self.args.no_reset:
            self.resets += 1
            self.log("RESET %d" % self.resets)
            link.set_mode("discard")      # the boot loader owns the UART
            link.sleep(self.args.boot_delay)
            swallowed = link.take_dropped()
            if swallowed:
                self.log("BOOT SWALLOWED %d" % swallowed)
        if self.args.garbage:
            link.set_mode("run")
            return
        link.set_mode("busy")
        self.power_on()
        self.running = self.fw.boot_running
        self.set_bus(ROM27512)
        if ROM2716 <= self.cfg_type <= self.fw.last_valid_type:
            self.last_type = self.cfg_type
            self.println("Config: Last EPROM used is " + self.fw.names[self.last_type])
        else:
            self.cfg_type = ROM27512
            self.println("Setting default EPROM Memory to 27512")
        self.save_spi = self.cfg_save == 1
        self.println("Option: Save to SPI EEPROM set to " + ("enable" if self.save_spi else "disable"))
        self.auto_load = self.cfg_auto == 1
        self.println("Option: Auto load from SPI EEPROM set to " + ("enable" if self.auto_load else "disable"))
        if self.fw.boot_write:
            # Work-around for Nanos with the ATmega328P in the VQFN package.
            self.write_mem(0x0001, 0x00)
        if self.auto_load:
            self.load_from_spi(self.last_type)
        self.println()
        self.println("Emulator Started, waiting for computer contol")
        self.about()
        link.set_mode("run")
        lost = link.take_dropped()
        if lost:
            self.log("RX OVERFLOW %d" % lost)

    def load_from_spi(self, code):
        self.set_bus(ROM27512)
        self.running = False
        self.println(self.fw.load_line(code))
        pages = LOAD_PAGES.get(code, 512)
        if not self.fw.new:
            pages += 1          # the old loop runs one page past the end
        per_line = 64 if self.fw.new else 65
        page_time = self.args.autoload_seconds / 512.0
        column = 0
        for _ in range(pages):
            for _ in range(128):
                self.write_mem(self.spi_address, self.spi[self.spi_address])
                self.spi_address = (self.spi_address + 1) & 0xFFFF
            self.link.send(b".")
            column += 1
            if column >= per_line:
                self.println()
                column = 0
            self.link.sleep(page_time)
        if not self.fw.new:
            self.println()
        self.set_bus(code)
        self.running = True
        self.println("Done loading from SPI EEPROM to SRAM")

    # --- loop()
    def loop(self):
        while True:
            c = self.link.read()
            if c == 0x0D:
                continue
            if c != 0x0A:
                self.frame.append(c)
                continue
            frame, self.frame = bytes(self.frame), bytearray()
            self.log("CMD " + escape(frame))
            self.command(frame.decode("latin-1"))

    def command(self, cmd):
        fw = self.fw
        if fw.new and cmd == "":
            self.println(">")
        elif fw.new and cmd == ":>":
            self.println("<")
        elif cmd == fw.sync:
            self.running = False
            self.about()
            if fw.bus_after_sync:
                self.set_bus(ROM27512)
        elif cmd == ":EMUON":
            self.running = True
            self.println(fw.running_text)
            self.spi_address = 0
        elif cmd in INI_COMMANDS and (fw.new or INI_COMMANDS[cmd] <= ROM27512):
            self.set_bus(INI_COMMANDS[cmd])
            if self.save_spi:
                self.cfg_type = INI_COMMANDS[cmd]
        elif cmd in (":iniSPI1", ":iniSPI0"):
            self.save_spi = cmd == ":iniSPI1"
            self.cfg_save = int(self.save_spi)
            self.println("-> SPI save ON" if self.save_spi else "-> SPI save OFF")
            if self.save_spi:
                self.spi_address = 0
        elif cmd in (":iniAuto1", ":iniAuto0"):
            self.auto_load = cmd == ":iniAuto1"
            self.cfg_auto = int(self.auto_load)
            self.println("-> Auto Load ON" if self.auto_load else "-> Auto Load OFF")
        elif cmd == ":SBN":
            self.sbn()
        elif fw.new and cmd == ":DIR":
            self.dir()
        elif cmd == ":SPICLR":
            self.spi[:] = b"\xff" * len(self.spi)
            self.link.sleep(0.010)
            self.println("->ERASED SPI EEPROM")
        elif fw.new and cmd in (":help", "?", "help"):
            self.println(fw.help_text())

    def parse_int(self):
        """Stream.parseInt(): skip to a digit or '-', read digits, leave the rest."""
        link = self.link
        while True:
            c = link.peek(STREAM_TIMEOUT)
            if c is None:
                return 0
            if c == 0x2D or 0x30 <= c <= 0x39:
                break
            link.read_nowait()
        negative = False
        value = 0
        while True:
            if c == 0x2D:
                negative = True
            else:
                value = (value * 10 + c - 0x30) & 0xFFFFFFFF   # 32-bit long
            link.read_nowait()
            c = link.peek(STREAM_TIMEOUT)
            if c is None or not 0x30 <= c <= 0x39:
                break
        return -value if negative else value

    def sbn(self):
        self.println("->in")
        address = self.parse_int() & 0xFFFF
        count = self.parse_int() & 0xFFFF
        self.log("SBN %d %d" % (address, count))
        wanted = (count + 1) & 0xFFFF
        if wanted > len(self.buffer):
            self.log("SBN OVERFLOW")
        received = 0
        while received < wanted:
            # byte 0 is the line feed after the count; the image data follows
            c = self.link.read(STREAM_TIMEOUT) if received == 0 else self.read_data(STREAM_TIMEOUT)
            if c is None:
                self.log("SBN TIMEOUT %d of %d" % (received, wanted))
                break
            if received < len(self.buffer):
                self.buffer[received] = c
            received += 1
        # The whole count is written, stale buffer bytes included after a timeout.
        written = min(count, len(self.buffer) - 1)
        for k in range(written):
            self.write_mem((address + k) & 0xFFFF, self.buffer[k + 1])
        if self.save_spi:
            self.write_spi(address, written)
        self.println("ACK")

    def write_spi(self, address, count):
        """One WRITE command per 128 bytes; each wraps inside its 128-byte chip page."""
        self.link.set_mode("busy")
        done = 0
        while done < count:
            start = (address + done) & 0xFFFF
            chunk = min(128, count - done)
            for i in range(chunk):
                self.spi[(start & 0xFF80) | ((start + i) & 0x7F)] = self.buffer[1 + done + i]
            done += chunk
            if done < count:
                self.link.sleep(self.fw.spi_page_delay)
        self.link.set_mode("run")
        lost = self.link.take_dropped()
        if lost:
            self.log("RX OVERFLOW %d" % lost)

    def dir(self):
        self.println(">")
        address = self.parse_int() & 0xFFFF
        count = self.parse_int() & 0xFFFF
        self.log("DIR %d %d" % (address, count))
        self.link.read_nowait()     # drops the line feed after the count, if it is there yet
        while count > 0:
            self.write_mem(address, self.read_data())
            address = (address + 1) & 0xFFFF
            count -= 1
        self.log("DIR DONE")
        self.println(">")

    def garbage_loop(self, booting):
        if booting:
            self.boot()
            self.send_noise(6)
        while True:
            if self.link.read() == 0x0A:
                self.send_noise(1)


# ---------------------------------------------------------------------------
# memSIM2: 16-byte command frames, no reset, no greeting

MEMSIM_TYPES = {"0": ("2764", 8), "1": ("27128", 16), "2": ("27256", 32), "3": ("27512", 64),
                "4": ("27010", 128), "5": ("27020", 256), "6": ("27040", 512)}


class MemSim2(Device):
    name = "memsim2"
    mem_size = 512 * 1024

    def __init__(self, args, link, log):
        super().__init__(args, link, log)
        self.type_code = None
        self.reset_polarity = None
        self.reset_ms = None
        self.enabled = False
        self.configs = 0
        self.uploads = 0

    def state(self):
        return {"device": self.name,
                "type": MEMSIM_TYPES[self.type_code][0] if self.type_code in MEMSIM_TYPES else None,
                "type_code": self.type_code, "reset_polarity": self.reset_polarity,
                "reset_ms": self.reset_ms, "enabled": self.enabled,
                "configs": self.configs, "uploads": self.uploads}

    def read_frame(self):
        """A frame starts at an 'M'; anything else in between is skipped."""
        while self.link.read() != 0x4D:
            pass
        return b"M" + bytes(self.link.read() for _ in range(15))

    def loop(self):
        while True:
            frame = self.read_frame()
            kind = frame[:2]
            if kind == b"MC":
                self.log("MC " + escape(frame))
                text = frame.decode("latin-1")
                self.type_code = text[2]
                self.reset_polarity = text[3]
                self.reset_ms = int(text[4:7]) if text[4:7].isdigit() else None
                self.enabled = text[7] == "E"
                self.configs += 1
                self.link.send(frame)
            elif kind == b"MD":
                self.log("MD " + escape(frame))
                self.data(frame)
            elif kind == b"MI":
                self.log("MI " + escape(frame))
                self.link.send(b"MI110000000000\r\n")
            else:
                self.log("FRAME? " + escape(frame))

    def data(self, header):
        size_text = header[2:6].decode("latin-1")
        if not size_text.isdigit():
            self.log("MD BAD SIZE")
            return
        total = int(size_text) * 1024
        deadline = time.monotonic() + MEMSIM_DATA_TIMEOUT
        for i in range(total):
            c = self.read_data(deadline=deadline)
            if c is None:
                self.log("MD TIMEOUT %d of %d" % (i, total))
                return
            if i < self.mem_size:
                self.mem[i] = c
        self.uploads += 1
        self.log("MD DONE")
        self.link.send(header)

    def garbage_loop(self, booting):
        if booting:
            self.boot()
            self.send_noise(4)
        while True:
            for _ in range(16):
                self.link.read()
            self.send_noise(1)


# ---------------------------------------------------------------------------

def parse_args(argv):
    p = argparse.ArgumentParser(description="Simulated EPROM emulator on a pseudo-terminal.")
    p.add_argument("device", choices=["emung", "memsim2"])
    p.add_argument("--memory", help="write the device memory here on every close and at exit")
    p.add_argument("--memory-init", help="starting memory contents (shorter files leave 0xFF)")
    p.add_argument("--state", help="write the device state as JSON with --memory")
    p.add_argument("--log", help="append one line per event (OPEN, CLOSE, RESET n, CMD ..., DIR a n, ...)")
    p.add_argument("--lifetime", type=float, default=60.0, help="exit after this many seconds")
    p.add_argument("--baud", type=int, default=0, help="pace both directions at this rate, 10 bits a byte")
    p.add_argument("--silent", action="store_true", help="read and drop everything, never answer")
    p.add_argument("--garbage", action="store_true", help="answer only with noise lines")
    p.add_argument("--stop-after", type=int, metavar="N",
                   help="stop reading and answering for good after N image data bytes")
    p.add_argument("--drop-byte", type=int, metavar="N",
                   help="lose image data byte N (counted from 0 over the whole run)")
    p.add_argument("--firmware", default="2.0rc12", choices=list(FIRMWARE), help="emung firmware version")
    p.add_argument("--boot-delay", type=float, default=1.0,
                   help="emung: seconds the boot loader swallows input after a reset")
    p.add_argument("--no-reset", action="store_true", help="emung: opening the port does not reset the board")
    p.add_argument("--autoload", action="store_true", help="emung: auto load from SPI EEPROM is on")
    p.add_argument("--autoload-seconds", type=float, default=3.5,
                   help="emung: time to load all 512 pages from the SPI EEPROM")
    return p.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    log = Log(args.log)
    master, slave = os.openpty()
    path = os.ttyname(slave)
    tty.setraw(slave)           # the settings stay with the pty over closes
    os.set_blocking(master, False)
    link = Link(master, args.baud, log)
    device = (EmuNG if args.device == "emung" else MemSim2)(args, link, log)
    os.close(slave)
    print(path, flush=True)

    wake_r, wake_w = os.pipe()
    stop = []

    def on_signal(signum, _frame):
        stop.append(signum)
        os.write(wake_w, b"x")

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    stdin = sys.stdin.fileno()
    end = time.monotonic() + args.lifetime
    device.start()
    is_open = False

    def hung_up():
        p = select.poll()
        p.register(master, 0)
        return bool(p.poll(0))

    def opened():
        termios.tcflush(master, termios.TCOFLUSH)
        link.set_open(True)
        log("OPEN")
        device.on_open()
        if args.garbage or (args.device == "emung" and not args.no_reset and not args.silent):
            link.reset()

    def closed():
        link.set_open(False)
        termios.tcflush(master, termios.TCOFLUSH)
        device.save()
        log("CLOSE")            # after the save, so a reader of the log finds the files complete

    while not stop:
        now = time.monotonic()
        if now >= end:
            log("LIFETIME")
            break
        p = select.poll()
        p.register(stdin, select.POLLIN)
        p.register(wake_r, select.POLLIN)
        if not is_open:
            if not hung_up():
                is_open = True
                opened()
                continue
            events = p.poll(2)
        else:
            reading = link.wants_input()
            p.register(master, select.POLLIN if reading else 0)
            events = p.poll(50 if reading else 5)
        ended = False
        for fd, ev in events:
            if fd == stdin:
                if ev & select.POLLIN:
                    try:
                        ended = not os.read(stdin, 4096)
                    except OSError:
                        ended = True
                else:
                    ended = True
            elif fd == master:
                if ev & select.POLLIN:
                    try:
                        data = os.read(master, 4096)
                    except BlockingIOError:
                        data = b""
                    except OSError as e:
                        if e.errno != errno.EIO:
                            raise
                        data = None
                    if data:
                        link.feed(data)
                    elif data is None:
                        is_open = False
                        closed()
                elif ev & select.POLLHUP:
                    # Whatever the host sent before closing is still queued;
                    # it was on the line, so the device gets it (unless dead).
                    while True:
                        try:
                            data = os.read(master, 4096)
                        except OSError:
                            break
                        if not data:
                            break
                        if not link.dead:
                            link.feed(data)
                    is_open = False
                    closed()
        if ended:
            log("STDIN EOF")
            break
    if stop:
        log("SIGNAL %d" % stop[0])
    device.save()
    os._exit(0)


if __name__ == "__main__":
    main(sys.argv[1:])
