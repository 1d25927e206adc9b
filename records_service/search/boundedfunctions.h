#pragma once

struct sqlite3;

// SQLite's progress handler only runs between the steps of a statement, never inside
// one function call, so a built-in whose work grows with the product of its arguments'
// lengths (instr, replace, trim, like, glob on strings of megabytes) can run for hours
// past any time limit. These replace them on a connection with versions that give the
// same results: instr, replace, trim, ltrim and rtrim in time linear in their arguments,
// like and glob asking `stop` every few thousand steps and failing with SQLITE_INTERRUPT
// when it says so, printf and format answering NULL at once when their widths and
// precisions alone pass the length limit (SQLite's own loops on byte by byte first).
// Returns the SQLite result code.
using StopCheck = bool (*)(void* context);
int registerBoundedFunctions(sqlite3* db, StopCheck stop, void* context);
