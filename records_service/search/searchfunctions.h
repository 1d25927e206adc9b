#pragma once

struct sqlite3;

// Registers the functions of the search dialect on a connection:
// JSON_ARRAY_PACK('[...]') packs a JSON array of numbers into a float32 vector blob,
// dot_product(a, b) is the dot product of two such blobs (NULL when either is NULL or
// their lengths differ), JSON_ARRAY_CONTAINS_STRING(array, text) tests membership, and
// GREATEST/LEAST pick the largest/smallest argument (NULL when any argument is NULL).
// Returns the SQLite result code.
int registerSearchFunctions(sqlite3* db);
