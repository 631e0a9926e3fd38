#!/usr/bin/env python3
"""Builds engine/jet/format/jet3_sort_table.inc from the index keys Access 97 wrote.

Usage:
  python3 tools/gen_jet3_sort.py ../shared/reference/access97/index-codes.mdb \\
      engine/jet/format/jet3_sort_table.inc
  python3 tools/gen_jet3_sort.py --check FILE.mdb TABLE.inc
      exits 0 when TABLE.inc is what FILE.mdb gives, 1 when not, 77 when
      FILE.mdb is missing (CTest reads 77 as skipped)

The file's Table14 holds "a" + b + "a" and its Table1 "AA" + b + "AA" for the
bytes b of code page 1252, each table with an ascending index on its column
"data". A Jet 3 text key is the primary weights of the bytes, then a stream of
4-bit accent codes, one per letter (index_key_jet3.h). What one byte gives is
read off those two contexts: its weights are the bytes between the letters'
weights, its accent code is the one after the slots of the letters before it.
Both contexts must agree wherever both hold the byte.

One context cannot show whether a byte without an accent takes a slot: the
letters do (their weights are those of "a" and above), the others do not, and
the digits are in doubt (no key in the file has a digit before an accented
letter, so both answers give the same keys). The table is checked by
re-encoding every key of every index over Text and Long columns in the file
with the rule index_key_jet3.cpp keeps; any difference stops the generator
without writing anything.

The page reader here knows just enough of the Jet 3 layout for that: table
definitions, data-page slots, rows and index leaves.
"""

import os
import struct
import sys

PAGE = 2048
TYPE_DATA, TYPE_TDEF, TYPE_NODE, TYPE_LEAF = 0x01, 0x02, 0x03, 0x04
COL_LONG, COL_TEXT = 4, 10
CATALOG = 2

# Flags of a table entry; index_key_jet3.cpp defines the same values.
NO_SAMPLE, SLOT_IN_DOUBT, SPACE = 1, 2, 4
FLAG_NAMES = {NO_SAMPLE: "kNoSample", SLOT_IN_DOUBT: "kSlotInDoubt", SPACE: "kSpace"}
PLAIN_LETTER = 2  # the accent code of a letter without an accent


def fail(message):
    sys.exit("gen_jet3_sort: " + message)


class File:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if not self.data or len(self.data) % PAGE:
            fail("%s is not a whole number of %d-byte pages" % (path, PAGE))

    def page(self, number):
        if number * PAGE >= len(self.data):
            fail("no page %d" % number)
        return self.data[number * PAGE:(number + 1) * PAGE]

    def table_def(self, number):
        """The definition's bytes: its first page whole, then each further page after its
        8-byte header."""
        page = self.page(number)
        if page[0] != TYPE_TDEF:
            fail("page %d is not a table definition" % number)
        data = bytearray(page)
        following = struct.unpack_from("<I", page, 4)[0]
        while following:
            page = self.page(following)
            data += page[8:]
            following = struct.unpack_from("<I", page, 4)[0]
        return bytes(data)

    def row(self, page_number, row_number, moved=False):
        """A live row. Slot flags: 0xC000 deleted, 0x4000 moved (the slot holds where
        the row went), 0x8000 the row where a moved one went."""
        page = self.page(page_number)
        if page[0] != TYPE_DATA:
            fail("page %d is not a data page" % page_number)
        count = struct.unpack_from("<H", page, 8)[0]
        if row_number >= count:
            fail("page %d has no row %d" % (page_number, row_number))
        slot = struct.unpack_from("<H", page, 10 + 2 * row_number)[0]
        end = PAGE
        if row_number:
            end = struct.unpack_from("<H", page, 10 + 2 * (row_number - 1))[0] & 0x1FFF
        body = page[slot & 0x1FFF:end]
        flags = slot & 0xC000
        if flags == 0x4000 and not moved:
            pointer = struct.unpack_from("<I", body, 0)[0]
            return self.row(pointer >> 8, pointer & 0xFF, moved=True)
        if flags != (0x8000 if moved else 0):
            fail("row %d/%d is not a live row (slot %04X)" % (page_number, row_number, slot))
        return body


class Table:
    def __init__(self, db, number):
        data = db.table_def(number)
        column_count = struct.unpack_from("<H", data, 0x19)[0]
        real_count = struct.unpack_from("<I", data, 0x1F)[0]
        at = 0x2B + 8 * real_count
        self.columns = []
        for _ in range(column_count):
            d = data[at:at + 18]
            self.columns.append({
                "type": d[0],
                "number": struct.unpack_from("<H", d, 1)[0],
                "var_index": struct.unpack_from("<H", d, 3)[0],
                "fixed": bool(d[13] & 0x01),
                "fixed_offset": struct.unpack_from("<H", d, 14)[0],
                "length": struct.unpack_from("<H", d, 16)[0],
            })
            at += 18
        for column in self.columns:
            size = data[at]
            column["name"] = data[at + 1:at + 1 + size].decode("cp1252")
            at += 1 + size
        self.indexes = []
        for _ in range(real_count):
            d = data[at:at + 39]
            slots = [struct.unpack_from("<HB", d, 3 * k) for k in range(10)]
            self.indexes.append({
                "columns": [(n, order == 1) for n, order in slots if n != 0xFFFF],
                "root": struct.unpack_from("<I", d, 34)[0],
            })
            at += 39
        self.by_number = {c["number"]: c for c in self.columns}
        self.by_name = {c["name"]: c for c in self.columns}


def cell(row, column):
    """The stored bytes of a column, None when null. Row: column count, fixed area,
    variable data, then from the end: null mask, variable count, jump table,
    variable offsets (last one the end of the data)."""
    mask_size = (row[0] + 7) // 8
    mask = row[len(row) - mask_size:]
    n = column["number"]
    if not mask[n // 8] >> (n % 8) & 1:
        return None
    if column["fixed"]:
        start = 1 + column["fixed_offset"]
        return row[start:start + column["length"]]
    count_at = len(row) - mask_size - 1
    var_count = row[count_at]
    jumps = [row[count_at - 1 - k] for k in range((len(row) - 1) // 256)]
    offsets_at = count_at - 1 - len(jumps)

    def offset(i):
        return row[offsets_at - i] + 256 * sum(1 for j in jumps if j != 0xFF and j <= i)

    i = column["var_index"]
    if i >= var_count:
        return None
    return row[offset(i):offset(i + 1)]


def entries(db, root):
    """(key, data page, row) of every leaf entry of the index at `root`, in order."""
    number = root
    while db.page(number)[0] == TYPE_NODE:  # down the leftmost children
        number = struct.unpack(">I", page_entries(db.page(number))[0][-4:])[0]
    result = []
    while number:
        page = db.page(number)
        if page[0] != TYPE_LEAF:
            fail("page %d is not an index leaf" % number)
        for entry in page_entries(page):
            result.append((entry[:-4], struct.unpack(">I", b"\0" + entry[-4:-1])[0], entry[-1]))
        number = struct.unpack_from("<I", page, 0x0C)[0]
    return result


def page_entries(page):
    """The full entries of an index page: the mask at 0x16 marks where each one ends,
    counted from 0xF8; all but the first leave out the first's leading bytes."""
    prefix = page[0x14]
    result, start = [], 0xF8
    for bit in range((0xF8 - 0x16) * 8):
        if page[0x16 + bit // 8] >> (bit % 8) & 1:
            stored = page[start:0xF8 + bit]
            result.append(stored if not result else result[0][:prefix] + stored)
            start = 0xF8 + bit
    return result


def catalog_tables(db):
    """Table name -> definition page, from the catalog rows its first index lists."""
    catalog = Table(db, CATALOG)
    tables = {}
    for _, page, row_number in entries(db, catalog.indexes[0]["root"]):
        row = db.row(page, row_number)
        type_cell = cell(row, catalog.by_name["Type"])
        if type_cell is not None and struct.unpack("<h", type_cell)[0] == 1:
            name = cell(row, catalog.by_name["Name"]).decode("cp1252")
            tables[name] = struct.unpack("<i", cell(row, catalog.by_name["Id"]))[0] & 0xFFFFFF
    return tables


def contexts(db, tables, name, left, right):
    """byte -> (primary weights, accent code or None) from the keys of `left` + byte + `right`."""
    table = Table(db, tables[name])
    data = table.by_name["data"]
    index = next(i for i in table.indexes if i["columns"] == [(data["number"], True)])
    letter = None
    found = {}
    for key, page, row_number in entries(db, index["root"]):
        value = cell(db.row(page, row_number), data)
        if (value is None or len(value) != len(left) + 1 + len(right) or
                not value.startswith(left) or not value.endswith(right)):
            continue
        body = key[1:]  # after the flag
        split = next(i for i, b in enumerate(body) if b < 0x10)  # weights are 0x10 and up
        primary, stream = body[:split], body[split:]
        letter = letter or primary[0]
        if primary[:len(left)] != bytes([letter]) * len(left) or \
                primary[len(primary) - len(right):] != bytes([letter]) * len(right):
            fail("%s: %r has key %s" % (name, value, key.hex()))
        codes = [n for b in stream for n in (b >> 4, b & 15)]
        while codes and codes[-1] == 0:
            codes.pop()
        if codes[:1] == [0]:
            codes = codes[1:]
        accent = None
        if codes:
            if codes[:len(left)] != [PLAIN_LETTER] * len(left) or len(codes) != len(left) + 1:
                fail("%s: %r has accent codes %s" % (name, value, codes))
            accent = codes[-1]
        found[value[len(left)]] = (primary[len(left):len(primary) - len(right)], accent)
    return found


def build_table(db, tables):
    lower = contexts(db, tables, "Table14", b"a", b"a")
    upper = contexts(db, tables, "Table1", b"AA", b"AA")
    for byte in set(lower) & set(upper):
        if lower[byte] != upper[byte]:
            fail("byte %02X: %s in Table14, %s in Table1" % (byte, lower[byte], upper[byte]))
    seen = {**upper, **lower}
    letter = seen[ord("a")][0][0]
    digits = {seen[b][0][0] for b in range(ord("0"), ord("9") + 1)}
    space = seen[ord(" ")][0]
    table = []
    for byte in range(256):
        if byte not in seen:
            table.append((b"", 0, NO_SAMPLE))
            continue
        primary, accent = seen[byte]
        if len(primary) not in (1, 2):
            fail("byte %02X has %d weight bytes" % (byte, len(primary)))
        flags = SPACE if primary == space else 0
        if accent is not None:
            slot = accent
        elif primary[0] >= letter:
            slot = PLAIN_LETTER
        else:
            slot = 0
            if primary[0] in digits:
                flags |= SLOT_IN_DOUBT
        if len(primary) == 2:  # Æ, Œ, ß: one slot or two is not shown
            flags |= SLOT_IN_DOUBT
        table.append((primary, slot, flags))
    return table


def text_key(table, value, digit_slot):
    """The bytes after the flag, or None where index_key_jet3.cpp refuses the value."""
    primary, codes, doubt = bytearray(), [], False
    for byte in value:
        weights, slot, flags = table[byte]
        if flags & NO_SAMPLE:
            return None
        if slot > PLAIN_LETTER and doubt:
            return None
        if flags & SLOT_IN_DOUBT:
            doubt = True
            if digit_slot and not slot and len(weights) == 1:
                slot = PLAIN_LETTER
        primary += weights
        if slot:
            codes.append(slot)
    if value and table[value[-1]][2] & SPACE:
        return None
    while codes and codes[-1] == PLAIN_LETTER:
        codes.pop()
    codes = [0] + codes + [0]
    if len(codes) % 2:
        codes.append(0)
    return bytes(primary) + bytes(codes[i] << 4 | codes[i + 1] for i in range(0, len(codes), 2))


def check(db, tables, table):
    """Re-encodes every key of every index over Text and Long columns; returns the count."""
    checked = 0
    for name, number in sorted(tables.items()):
        t = Table(db, number)
        for index in t.indexes:
            columns = [(t.by_number[n], ascending) for n, ascending in index["columns"]]
            if any(c["type"] not in (COL_LONG, COL_TEXT) for c, _ in columns):
                continue
            for key, page, row_number in entries(db, index["root"]):
                row = db.row(page, row_number)
                for digit_slot in (False, True):
                    ours = bytearray()
                    for column, ascending in columns:
                        value = cell(row, column)
                        if value is None:
                            ours.append(0x00 if ascending else 0xFF)
                            continue
                        if column["type"] == COL_LONG:
                            part = struct.pack(">I", struct.unpack("<I", value)[0] ^ 0x80000000)
                        else:
                            part = text_key(table, value, digit_slot)
                            if part is None:
                                fail("%s: the table refuses %r, which the file holds" %
                                     (name, value))
                        ours.append(0x7F if ascending else 0x80)
                        ours += part if ascending else bytes(b ^ 0xFF for b in part)
                    if bytes(ours) != key:
                        fail("%s: our key %s, the file's %s" % (name, ours.hex(), key.hex()))
                checked += 1
    return checked


def emit(table, source):
    lines = [
        "// Generated by tools/gen_jet3_sort.py from the index keys Access 97 wrote in",
        "// ../shared/reference/access97/index-codes.mdb; do not edit. To regenerate, from",
        "// the repository root:",
        "//   python3 tools/gen_jet3_sort.py ../shared/reference/access97/index-codes.mdb"
        " engine/jet/format/jet3_sort_table.inc",
        "// Included by index_key_jet3.cpp, which defines SortWeight and the flags.",
        "// One entry per byte of code page 1252: the number of primary weight bytes,",
        "// the weights, the accent code of its slot (0: it takes none; 2: a letter",
        "// without an accent) and the flags.",
        "",
        "inline constexpr SortWeight kSortWeights[256] = {",
    ]
    for byte, (primary, slot, flags) in enumerate(table):
        weights = list(primary) + [0, 0]
        flag_text = " | ".join(FLAG_NAMES[f] for f in sorted(FLAG_NAMES) if flags & f) or "0"
        lines.append("    {%d, {0x%02X, 0x%02X}, 0x%X, %s},  // 0x%02X" %
                     (len(primary), weights[0], weights[1], slot, flag_text, byte))
    lines.append("};")
    return "\n".join(lines) + "\n"


def generate(source):
    db = File(source)
    tables = catalog_tables(db)
    table = build_table(db, tables)
    return emit(table, source), check(db, tables, table)


def main():
    args = sys.argv[1:]
    checking = args[:1] == ["--check"]
    if checking:
        args = args[1:]
    if len(args) != 2:
        sys.exit(__doc__)
    source, target = args
    if checking and not os.path.exists(source):
        print("reference file %s is missing" % source)
        sys.exit(77)
    text, checked = generate(source)
    if checking:
        with open(target, encoding="utf-8") as f:
            same = f.read() == text
        print("%s %s what %s gives" % (target, "is" if same else "is NOT", source))
        sys.exit(0 if same else 1)
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)
    print("%d keys reproduced; 256 entries written to %s" % (checked, target))


if __name__ == "__main__":
    main()
