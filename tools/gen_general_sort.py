#!/usr/bin/env python3
"""Builds engine/common/general_sort_table.inc from the measured General sort keys.

Usage:
  python3 tools/gen_general_sort.py ../shared/reference/general-sort engine/common/general_sort_table.inc

The folder holds keys.tsv (the key of every code unit alone, of "a" + unit + "a",
and of sample strings) and caveats.tsv (the rows the measurements cannot
settle). What one code unit contributes to a key is read off its "a" + unit +
"a" row, since the two letters around it show where its primary bytes end and
which secondary slot is its own. The result is checked by re-encoding every
row of keys.tsv with the same rule the C++ encoder uses; any difference stops
the generator without writing anything.

The table is a list of runs: consecutive code units of one kind whose primary
weight (read as a big-endian number) grows by a fixed step and whose other
parts are equal, in the order of their first code unit.
"""

import collections
import os
import sys

AA = bytes.fromhex("4a4a0100")  # the key of "aa"
A = 0x4A  # the primary weight of "a"
KANA_TAIL = bytes.fromhex("ff0280ff80")
WORD_PREFIX = bytes.fromhex("4a4a0101010180")

IGNORE, NORMAL, MARK, WORD = 0, 1, 2, 3
KIND_NAMES = {IGNORE: "kIgnore", NORMAL: "kNormal", MARK: "kMark", WORD: "kWord"}
# Flags: the facts do not settle this unit's key at all; or its primary is
# several weights, so the position of a later word-sort record is in doubt.
UNSETTLED, EXPANSION = 1, 2


class Unit:
    __slots__ = ("kind", "primary", "secondary", "kana", "code", "flags")

    def __init__(self, kind, primary=b"", secondary=(), kana=0, code=0):
        self.kind = kind
        self.primary = primary
        self.secondary = tuple(secondary)
        self.kana = kana  # 0: not kana; else its flag (2 small, 3 normal)
        self.code = code  # word-sort code, or the value a mark adds
        self.flags = 0


def fail(message):
    sys.exit("gen_general_sort: " + message)


def parse_context(unit, key):
    """What `unit` contributes, from the key of "a" + unit + "a"."""
    if key == AA:
        return Unit(IGNORE)
    if key.startswith(WORD_PREFIX) and len(key) == 11 and key[8] == 0x06 and key[10] == 0:
        return Unit(WORD, code=key[9])
    if len(key) == 5 and key[:3] == bytes([A, A, 1]) and key[4] == 0:
        return Unit(MARK, code=(key[3] - 2) & 0xFF)
    size = next((n for n in range(5) if len(key) > n + 2 and key[1 + n] == A and key[2 + n] == 1),
                None)
    if not size:
        fail("U+%04X: no primary weight in %s" % (unit, key.hex()))
    primary, rest = key[1:1 + size], key[3 + size:]
    pos, secondary = 0, []
    if rest[:1] == b"\x02":  # the first "a"'s slot, then this unit's own
        pos = 1
        while rest[pos] not in (0, 1):
            secondary.append(rest[pos])
            pos += 1
    kana = 0
    if rest[pos:pos + 2] == b"\x01\x01":
        pos += 2
        if rest[pos:pos + len(KANA_TAIL)] == KANA_TAIL:
            kana = 3
        else:
            kana = (rest[pos] >> 4) & 3
            pos += 1
        if rest[pos:pos + len(KANA_TAIL)] != KANA_TAIL:
            fail("U+%04X: unexpected kana section in %s" % (unit, key.hex()))
        pos += len(KANA_TAIL)
    if rest[pos:] != b"\x00":
        fail("U+%04X: unexpected bytes in %s" % (unit, key.hex()))
    return Unit(NORMAL, primary, secondary or [2], kana)


def encode(table, units):
    """The key of a string of UTF-16 code units; the rule general_sort.cpp keeps."""
    units = units[:255]
    while units and units[-1] == 0x20:
        units = units[:-1]
    primary, secondary, lead, kana, words = bytearray(), [], 0, [], []
    for unit in units:
        u = table[unit]
        if u.kind == WORD:
            words.append((len(secondary), u.code))
        elif u.kind == MARK:
            if secondary:
                secondary[-1] = (secondary[-1] + u.code) & 0xFF
            else:
                lead = (lead + u.code) & 0xFF
        elif u.kind == NORMAL:
            primary += u.primary
            secondary.extend(u.secondary)
            if u.kana:
                kana.append(u.kana)
    slots = ([lead] if lead else []) + secondary
    while slots and slots[-1] <= 2:
        slots.pop()
    out = primary + b"\x01" + bytes(slots)
    if kana or words:
        out += b"\x01\x01"
        flags = list(kana)
        while flags and flags[-1] == 3:
            flags.pop()
        for at in range(0, len(flags), 3):
            f = flags[at:at + 3] + [0, 0]
            out.append(0x80 | f[0] << 4 | f[1] << 2 | f[2])
        if kana:
            out += KANA_TAIL
            if words:
                out.append(0xFF)
        if words:
            out.append(1)
            for position, code in words:
                value = 0x8000 | (7 + 4 * position)
                out += bytes([value >> 8, value & 0xFF, 0x06, code])
    out.append(0)
    return bytes(out)


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    return [line.split("\t") for line in lines[1:] if line]


def code_points(field):
    result = []
    for item in field.split():
        if "-" in item:
            low, high = (int(x, 16) for x in item.split("-"))
            result.extend(range(low, high + 1))
        else:
            result.append(int(item, 16))
    return result


def build(folder):
    rows = read_tsv(os.path.join(folder, "keys.tsv"))
    table = {}
    for kind, _, utf16, key, _ in rows:
        if kind == "context":
            unit = int(utf16.split()[1], 16)
            table[unit] = parse_context(unit, bytes.fromhex(key))
    if len(table) != 0x10000:
        fail("keys.tsv has context rows for %d code units, not 65536" % len(table))

    misses = collections.Counter()
    for kind, _, utf16, key, _ in rows:
        units = [int(x, 16) for x in utf16.split()]
        if encode(table, units).hex() != key:
            misses[kind] += 1
    if misses:
        fail("the rule does not reproduce keys.tsv: %s" % dict(misses))

    # Units whose key the measurements leave open: the surrogate halves and the
    # marks that take their weight from the character before them.
    for unit, reason in read_tsv(os.path.join(folder, "caveats.tsv")):
        if reason.startswith("surrogate") or reason.startswith("context-dependent"):
            for cp in code_points(unit):
                table[cp].flags |= UNSETTLED
    # Expansions: a primary that is two one-byte weights, or longer than one
    # weight of two bytes. Letters and digits weigh one byte.
    single = {u.primary[0] for u in table.values() if u.kind == NORMAL and len(u.primary) == 1}
    for unit, u in table.items():
        if u.kind != NORMAL or unit in range(0xD800, 0xE000):
            continue
        if len(u.primary) > 2 or (len(u.primary) == 2 and u.primary[0] in single and
                                  u.primary[1] in single and u.primary[0] >= 0x36):
            u.flags |= EXPANSION
    listed = {cp for unit, reason in read_tsv(os.path.join(folder, "caveats.tsv"))
              if reason.startswith("likely expansion") for cp in code_points(unit)}
    found = {unit for unit, u in table.items() if u.flags & EXPANSION}
    if not listed <= found:
        fail("caveats.tsv lists expansions the table does not see: %s" %
             " ".join("%04X" % cp for cp in sorted(listed - found)))
    return table, rows, found - listed


def same_run(a, b):
    return (a.kind == b.kind and a.flags == b.flags and len(a.primary) == len(b.primary) and
            a.secondary == b.secondary and a.kana == b.kana and a.code == b.code)


def runs(table):
    result = []
    unit = 0
    while unit < 0x10000:
        u = table[unit]
        base = int.from_bytes(u.primary, "big")
        end, step = unit + 1, 0
        if end < 0x10000 and same_run(u, table[end]):
            step = int.from_bytes(table[end].primary, "big") - base
            if not -0x8000 <= step < 0x8000:
                step = 0
            while (end < 0x10000 and same_run(u, table[end]) and
                   int.from_bytes(table[end].primary, "big") == base + step * (end - unit)):
                end += 1
            if end == unit + 1:
                step = 0
        result.append((unit, u, base, step))
        unit = end
    return result


def emit(table, out_path):
    run_list = runs(table)

    lines = [
        "// Generated by tools/gen_general_sort.py from the measured General sort keys",
        "// (../shared/reference/general-sort/keys.tsv and caveats.tsv); do not edit.",
        "// To regenerate, from the repository root:",
        "//   python3 tools/gen_general_sort.py ../shared/reference/general-sort"
        " engine/common/general_sort_table.inc",
        "// Included by general_sort.cpp, which defines Run and the kinds and flags.",
        "// Each run: first code unit, kind, flags, primary size, secondary size,",
        "// secondary bytes (a word-sort code or a mark's value in the first),",
        "// kana flag, step of the primary per unit, primary of the first unit.",
        "",
    ]
    lines.append("inline constexpr Run kRuns[%d] = {" % len(run_list))
    for first, u, base, step in run_list:
        sec = list(u.secondary) + [0, 0]
        if u.kind in (WORD, MARK):
            sec = [u.code, 0]
        lines.append("    {0x%04X, %s, %d, %d, %d, {0x%02X, 0x%02X}, %d, %d, 0x%X}," %
                     (first, KIND_NAMES[u.kind], u.flags, len(u.primary), len(u.secondary),
                      sec[0], sec[1], u.kana, step, base))
    lines.append("};")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return len(run_list)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    table, rows, extra = build(sys.argv[1])
    count = emit(table, sys.argv[2])
    print("%d rows reproduced; %d runs written to %s" % (len(rows), count, sys.argv[2]))
    if extra:
        print("expansions beyond caveats.tsv: " + " ".join("%04X" % cp for cp in sorted(extra)))


if __name__ == "__main__":
    main()
