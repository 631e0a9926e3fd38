// Reads a Jet database with mdb-reader and prints everything it reports as one
// JSON document on stdout, so the C++ oracle tests can compare it with what
// they wrote. Usage:
//
//   node mdb_dump.mjs FILE [TABLE...]
//
// Without TABLE arguments every table that getTable() opens (user and system,
// Type 1 catalog objects) is dumped in full; with them, only those tables.
//
// Output:
//   {
//     "format":       "Jet4" (from header byte 0x14, the byte mdb-reader picks
//                     its format by), "formatByte": 1,
//     "tables":       getTableNames()                        user tables
//     "systemTables": getTableNames({systemTables only})
//     "linkedTables": getTableNames({linkedTables only})     Type 6 links
//     "creationDate": ISO string or null,
//     "password":     string or null (null when none is set),
//     "tablesDetail": { name: { "rowCount": n, "columns": [Column...],
//                               "rows": [[value per column]...] } },
//     "msysObjects":  [{column: value}...]  every MSysObjects row, all columns
//   }
// Columns are mdb-reader's Column objects as they stand (name, type, size,
// fixedLength, nullable, autoLong, autoUUID, precision/scale for numeric).
//
// Values keep everything mdb-reader returns:
//   null -> null; boolean -> true/false; text, memo, currency, numeric and
//   repid -> mdb-reader's string; byte/integer/long/float/double -> JSON
//   number, except NaN, Infinity, -Infinity and -0, which JSON cannot carry
//   and are written as those strings; DateTime -> Date.toISOString() (UTC,
//   milliseconds), "Invalid Date" when the stored double is out of range;
//   binary/ole (Buffer) -> lowercase hex; bigint -> decimal string;
//   attachments -> objects with their members encoded the same way.
//
// If mdb-reader throws, the message (and stack) goes to stderr and the exit
// code is 1; the usage error exits with 2. Nothing is printed on stdout then.

import MDBReader from "mdb-reader";
import { readFileSync } from "node:fs";

const kFormatByteOffset = 0x14;
const kFormatNames = {
  0: "Jet3",
  1: "Jet4",
  2: "Access2007",
  3: "Access2010",
  4: "Access2013",
  5: "Access2016",
  6: "Access2019",
};

function EncodeValue(value) {
  if (value === null || value === undefined) return null;
  if (typeof value === "number") {
    if (Number.isNaN(value)) return "NaN";
    if (value === Infinity) return "Infinity";
    if (value === -Infinity) return "-Infinity";
    if (Object.is(value, -0)) return "-0";
    return value;
  }
  if (typeof value === "bigint") return value.toString();
  if (value instanceof Date) {
    return Number.isNaN(value.getTime()) ? "Invalid Date" : value.toISOString();
  }
  if (Buffer.isBuffer(value)) return value.toString("hex");
  if (Array.isArray(value)) return value.map(EncodeValue);
  if (typeof value === "object") {
    const encoded = {};
    for (const [key, member] of Object.entries(value)) encoded[key] = EncodeValue(member);
    return encoded;
  }
  return value;  // strings and booleans as they are
}

function DumpTable(reader, name) {
  const table = reader.getTable(name);
  const columns = table.getColumns();
  const names = columns.map((column) => column.name);
  const rows = table.getData().map((row) => names.map((column) => EncodeValue(row[column])));
  return { rowCount: table.rowCount, columns, rows };
}

function Main(argv) {
  if (argv.length < 1) {
    process.stderr.write("usage: node mdb_dump.mjs FILE [TABLE...]\n");
    return 2;
  }
  const [path, ...only] = argv;
  try {
    const buffer = readFileSync(path);
    const reader = new MDBReader(buffer);
    const tables = reader.getTableNames();
    const systemTables = reader.getTableNames({ normalTables: false, systemTables: true });
    const linkedTables = reader.getTableNames({ normalTables: false, linkedTables: true });
    const creation = reader.getCreationDate();
    const detailNames = only.length > 0 ? only : [...tables, ...systemTables];
    const tablesDetail = {};
    for (const name of detailNames) tablesDetail[name] = DumpTable(reader, name);
    const msysObjects = reader
      .getTable("MSysObjects")
      .getData()
      .map((row) => EncodeValue(row));
    const formatByte = buffer.length > kFormatByteOffset ? buffer[kFormatByteOffset] : null;
    const document = {
      format: kFormatNames[formatByte] ?? `unknown(${formatByte})`,
      formatByte,
      tables,
      systemTables,
      linkedTables,
      creationDate: EncodeValue(creation),
      password: reader.getPassword(),
      tablesDetail,
      msysObjects,
    };
    process.stdout.write(JSON.stringify(document) + "\n");
    return 0;
  } catch (error) {
    process.stderr.write(`mdb-reader failed on ${path}: ${error?.stack ?? error}\n`);
    return 1;
  }
}

// exitCode rather than exit() so a large document is flushed to the pipe first.
process.exitCode = Main(process.argv.slice(2));
