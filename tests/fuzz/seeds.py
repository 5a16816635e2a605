#!/usr/bin/env python3
"""Writes the hand-made seeds of tests/fuzz/corpus/<target>/ (seed-* files).

The rest of each corpus is what `make fuzz` merged in. The seeds are real
files the game writes (seeds/: a campaign's save and list, replayed from
tests/recordings/campaign.rec, and the list of lose.rec), the recorded
games and scripts of tests/recordings, and inputs in each target's layout
(see the comment at the top of its fuzz_<target>.cc).

    python3 tests/fuzz/seeds.py
"""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
corpus = here / "corpus"
recordings = here.parent / "recordings"
seeds = here / "seeds"


def put(target, name, data):
    d = corpus / target
    d.mkdir(parents=True, exist_ok=True)
    (d / ("seed-" + name)).write_bytes(data)


# --- script: the recordings and scripts of the tests, and every line kind.
for f in sorted(recordings.glob("*.keys")) + sorted(recordings.glob("*.rec")):
    put("script", f.name, f.read_bytes())
put("script", "every-kind", b"""version 1.03
clock 829958400 12:00:00
seed 7
video vga350
mouse off
speed 50
heap 4000
key space n #13 #20480 kp5 f10 esc
at 1.5 down kp6
after 0.25 up
after 1 mouse -3 4 left right middle
at 2.000000001 shot x.png
at 3 check 12 0123456789abcdef
end
""")

# --- options: argv words split by NUL bytes.
for name, words in {
    "headless": ["--headless", "--keys", "a.keys", "--seed", "1", "--time", "12:00:00", "--max-time", "30"],
    "outputs": ["--screenshot", "a.png", "--tone-log", "t", "--wav", "w.wav", "--record", "r.rec"],
    "window": ["--video", "ega64", "--speed", "250", "--scale", "3", "--fullscreen", "--mute", "--no-mouse"],
    "files": ["--data-dir", ".", "--heap", "4000"],
    "equals": ["--speed=1", "--video=none", "--max-time=0.5"],
    "bad": ["-x", "--keys"],
    "help": ["--help", "--version"],
}.items():
    put("options", name, b"\0".join(w.encode() for w in words))

# --- savegame: settings, length, the file, then play ops.
def key(i):
    return bytes([i])  # ops 0 and 1: key(i & 31)


def wait(arg):
    return bytes([0x60 | arg])  # 20 ms * (arg + 1)^2


def mouse(dx, dy, buttons):
    return bytes([0x80 | buttons, dx & 0xFF, dy & 0xFF])


def save(gunsize=40, ammo=25, sammo=0, hydros=1, seeds_=0, clones=0, money=0, ozs=0, level=1, shield=0,
         crops=(0, 0, 1, 0, 0), market=0, score=0):
    return struct.pack("<6H2I2B5BiI", gunsize, ammo, sammo, hydros, seeds_, clones, money, ozs, level, shield,
                       *crops, market, score)


def game(settings, data, ops):
    return bytes([settings, len(data)]) + data + ops


fire = key(4)  # '5'
aim = key(0) + key(2) + key(6) + key(8)  # the diagonals
shop = key(15) + key(20) * 3 + key(19) + key(26) + key(27) + key(21) + key(22) + key(23) + key(11) + key(12)
battle = (wait(9) + aim + fire + mouse(40, -30, 1) + wait(4) + mouse(0, 0, 0) + fire) * 6
put("savegame", "campaign-shop", game(8, (seeds / "campaign.SAV").read_bytes(), battle + wait(31) * 4 + shop + battle))
put("savegame", "rich-level1", game(8, save(ammo=999, sammo=9, money=10**6, crops=(1, 1, 1, 1, 1), shield=2),
                                    battle + wait(31) * 3 + shop + battle))
put("savegame", "extremes", game(3, save(gunsize=65535, ammo=65535, sammo=65535, hydros=0, money=2**32 - 1,
                                         ozs=2**32 - 1, level=255, shield=255, crops=(255,) * 5, market=-2**31,
                                         score=2**32 - 1), battle + key(9) + key(10) + key(15) + wait(31) * 2))
put("savegame", "short", game(1, save()[:34], key(15) + battle))
put("savegame", "long", game(2, save(level=9, crops=(1, 0, 1, 0, 1)) + bytes(range(65)), battle + wait(31) * 6))
put("savegame", "no-file", game(16 | 8, b"", key(15) + battle + key(11) + key(14) + key(15)))
put("savegame", "pause-quit", game(4, save(), wait(12) + key(10) + wait(5) + key(15) + key(11) + key(14)))
# The disk: write-protected, then nearly full, for the save prompt and the list; a tiny heap.
put("savegame", "write-protected", game(32 | 8, save(level=0, crops=(1, 1, 1, 1, 1)), wait(20) + shop + battle))
put("savegame", "disk-full", game(64, save(level=0, money=10**5), wait(20) + shop + battle))
put("savegame", "tiny-heap", game(128 | 8, save(), battle))

# --- scorelist: flags, length, score, the file, then the typed keys.
def scores(flags, data, score, typed):
    return bytes([flags]) + struct.pack("<HI", len(data), score) + data + typed


lose = (seeds / "lose.LST").read_bytes()
campaign = (seeds / "campaign.LST").read_bytes()
put("scorelist", "lose-top", scores(0, lose, 10**6, b"Top\x08p\r"))
put("scorelist", "lose-middle", scores(0, lose, 3000, b"\x00\x48Mid dle\r"))
put("scorelist", "campaign-view", scores(0, campaign, 0, b" "))
put("scorelist", "campaign-low", scores(0, campaign, 1, b"x" * 25 + b"\r"))
put("scorelist", "no-file", scores(1, b"", 5, b"\r"))
put("scorelist", "short", scores(0, lose[:239], 5, b"\r"))
unterminated = bytearray(lose + b"tail" * 15)
unterminated[20:40] = b"NoTerminatorAtAll!!!"
put("scorelist", "unterminated-long", scores(0, bytes(unterminated), 50, b"\x08\x08Z\r"))
put("scorelist", "write-protected", scores(2, lose, 10**6, b"Locked\r"))
put("scorelist", "disk-full", bytes([4, 100]) + struct.pack("<HI", len(lose), 10**6) + lose + b"Full\r")
put("scorelist", "unreadable", scores(8, lose, 5, b"\r"))
put("scorelist", "bad-sectors", scores(16, lose, 5, b"\r"))

# --- png: mode, size, indices.
put("png", "small", bytes([0, 3, 2]) + bytes(range(16)))
put("png", "row", bytes([1, 0xFF, 0xFF, 0]) + bytes([1, 2, 3]))
put("png", "bad-size", bytes([2]) + struct.pack("<ii", 0, 480))
put("png", "no-pixels", bytes([3, 10, 10]))

# --- wav: rate, samples.
put("wav", "48k", struct.pack("<i", 48000) + struct.pack("<8h", 0, 1, -1, 32767, -32768, 300, -300, 0))
put("wav", "zero-rate", struct.pack("<i", 0) + b"\x01\x02")
put("wav", "huge-rate", struct.pack("<i", 2**31 - 1) + b"\x01\x02\x03")
