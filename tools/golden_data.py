#!/usr/bin/env python3
"""Computes KVL_DATA values for the unit tests, written afresh from the
rules of the payment record and the payment data format, so that the
tests compare the program against a second reading of those rules.

  golden_data.py [--tag v401] NAME=VALUE ...   record built from parameters
  golden_data.py [--tag v401] --record TEXT --porteur TEXT --site DIGITS

VALUE and TEXT take backslash escapes (\\xE9, \\\\); NAME:N=VALUE repeats
VALUE N times. NAME is KVL_TOTAL, KVL_DEVISE, ... --show-record prints the
record (escaped) before the value.
"""

import argparse
import sys

DIGIT_SHIFT = 23
ODD_DIGIT_SHIFT = 33
TOTAL_FILLER = b"QRSTUVWXYZ"
DEFAULT_MARKER = "K"
DEFAULT_ROTATION = 11
PAD_TEXT = "Z9Z"
ALPHABET36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"

PREFIXED = ["KVL_PORTEUR", "KVL_CMD", "KVL_REPONDRE_A", "KVL_RETOUR",
            "KVL_PAIEMENT", "KVL_CODEFAMILLE", "KVL_IDENTIFIANT",
            "KVL_2MONT1", "KVL_DATE1", "KVL_2MONT2", "KVL_DATE2",
            "KVL_2MONT3", "KVL_DATE3", "KVL_DIFF"]
NAMES = ["KVL_TOTAL", "KVL_DEVISE", "KVL_SITE", "KVL_RANG"] + PREFIXED


def crc16_xmodem(data: bytes) -> int:
    """Bit by bit: a 16-bit register from 0, most significant bit first."""
    reg = 0
    for byte in data:
        reg ^= byte << 8
        for _ in range(8):
            reg = ((reg << 1) ^ 0x1021) if reg & 0x8000 else (reg << 1)
            reg &= 0xFFFF
    return reg


def crc16_hex(text: str) -> str:
    crc = crc16_xmodem(text.encode("ascii"))
    return "%02X%02X" % (crc >> 8, crc & 0xFF)


def build_record(values: dict) -> bytes:
    total = values.get("KVL_TOTAL", b"")
    field = bytearray(10)
    for n in range(10):
        k = 9 - n                      # distance from the right end
        if k < len(total):
            field[n] = (total[len(total) - 1 - k] + DIGIT_SHIFT) & 0xFF
        else:
            field[n] = TOTAL_FILLER[n]
    site = values.get("KVL_SITE") or b"0000000"
    rang = values.get("KVL_RANG") or b"00"
    out = bytes(field) + b"=" + values.get("KVL_DEVISE", b"") + b"=" + site + b"=" + rang
    for name in PREFIXED:
        v = values.get(name, b"")
        out += b"%04d" % len(v) + v
    return out


def site_digits(values: dict) -> str:
    site = values.get("KVL_SITE") or b"0000000"
    rang = values.get("KVL_RANG") or b"00"
    return (site + rang).decode("latin-1")


def marker_letter(porteur: bytes) -> str:
    lower = [b for b in porteur if ord("a") <= b <= ord("z")]
    return chr(lower[1]).upper() if len(lower) >= 2 else DEFAULT_MARKER


def kvl_data(record: bytes, porteur: bytes, digits: str, tag: str) -> str:
    marker = marker_letter(porteur)
    # 3. hexadecimal text behind "0000"
    t = list("0000" + "".join("%02X" % b for b in record))
    # 4. pair swap
    for k in range(0, len(t) - 1, 2):
        t[k], t[k + 1] = t[k + 1], t[k]
    t = "".join(t)
    # 5. check values, the first two characters in front, the last two behind
    a = crc16_hex(t[4:])
    t = a[0:2] + t[2:] + a[2:4]
    b = crc16_hex(t)
    t = t[0:2] + b[0:2] + t[4:] + b[2:4]
    assert len(t) == 2 * len(record) + 8
    # 6. digits to letters
    t = "".join(chr(ord(c) + (DIGIT_SHIFT if i % 2 == 0 else ODD_DIGIT_SHIFT))
                if c.isdigit() else c for i, c in enumerate(t))
    # 7. runs of pairs
    pairs = [t[i:i + 2] for i in range(0, len(t), 2)]
    runs, i = "", 0
    while i < len(pairs):
        j = i
        while j < len(pairs) and pairs[j] == pairs[i]:
            j += 1
        runs += (str(j - i) if j - i >= 2 else "") + pairs[i]
        i = j
    # 8. rotation, by the table of 36 cells laid from cell r
    first = runs[0]
    r = ALPHABET36.index(first) - 10 if first.isalpha() else DEFAULT_ROTATION
    cells = [None] * 36
    for k, ch in enumerate(ALPHABET36):
        cells[(r + k) % 36] = ch
    t = first + "".join(cells[ALPHABET36.index(c)] for c in runs[1:])
    # 9. even length
    if len(t) % 2:
        t += PAD_TEXT
    # 10. interleave
    h = len(t) // 2
    t = "".join(t[h + p] + t[p] for p in range(h))
    # 11. assembly
    out, n = tag, 0
    for c in t:
        out += c
        if c == marker:
            out += chr(ord(digits[n % len(digits)]) + DIGIT_SHIFT)
            n += 1
    out += marker + chr(ord(digits[n % len(digits)]) + DIGIT_SHIFT)
    return out


def unescape(text: str) -> bytes:
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tag", default="v501")
    ap.add_argument("--record")
    ap.add_argument("--porteur", default="")
    ap.add_argument("--site", default="")
    ap.add_argument("--show-record", action="store_true")
    ap.add_argument("params", nargs="*")
    args = ap.parse_args()

    if args.record is not None:
        record = unescape(args.record)
        porteur = unescape(args.porteur)
        digits = args.site or "0"
    else:
        values = {}
        for item in args.params:
            name, _, value = item.partition("=")
            name, _, count = name.partition(":")
            if name not in NAMES:
                ap.error("unknown parameter " + name)
            values[name] = unescape(value) * (int(count) if count else 1)
        record = build_record(values)
        porteur = values.get("KVL_PORTEUR", b"")
        digits = site_digits(values)
    if args.show_record:
        print(record.decode("latin-1").encode("unicode_escape").decode("ascii"))
    print(kvl_data(record, porteur, digits, args.tag))
    return 0


if __name__ == "__main__":
    sys.exit(main())
