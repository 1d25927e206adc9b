/*
 * Implements the search dialect's functions as SQLite callbacks and registers them on a
 * connection. A callback reads its arguments from SQLite's own buffers, settles NULLs first and
 * hands its value or error back through the context. The one thing kept between calls is the
 * vector JSON_ARRAY_PACK has parsed, which SQLite stores with the statement; the comparison
 * helpers serve GREATEST and LEAST alone.
 */
#include "searchfunctions.h"

#include "jsonarrayscan.h"
#include "storage/vectorblob.h"

#include <cstring>
#include <sqlite3.h>
#include <string_view>

namespace {

// The view points into memory SQLite owns, so it must not outlive the callback. The text is asked
// for before its length because the first call may convert the value, and the length is that of
// the converted form. A null pointer gives an empty view.
std::string_view textOf(sqlite3_value* v)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return text ? std::string_view(text, std::size_t(sqlite3_value_bytes(v))) : std::string_view();
}

// Belongs to SQLite once passed to sqlite3_set_auxdata, which frees it through deletePacked.
struct PackedVector
{
    QByteArray blob;
};

void deletePacked(void* p)
{
    delete static_cast<PackedVector*>(p);
}

void jsonArrayPack(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The argument is a literal in every query the searches send: parse it once per
    // statement, not once per row.
    if (auto* cached = static_cast<PackedVector*>(sqlite3_get_auxdata(ctx, 0))) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes: the cached blob may be dropped while the
        // result is still in use.
        sqlite3_result_blob(ctx, cached->blob.constData(), int(cached->blob.size()), SQLITE_TRANSIENT);
        return;
    }
    const auto parsed = vectorblob::parseJsonArray(textOf(argv[0]));
    if (!parsed) {
        const QByteArray message = (QStringLiteral("JSON_ARRAY_PACK: ") + parsed.error()).toUtf8();
        sqlite3_result_error(ctx, message.constData(), int(message.size()));
        return;
    }
    auto* packed = new PackedVector{vectorblob::pack(*parsed)};
    sqlite3_result_blob(ctx, packed->blob.constData(), int(packed->blob.size()), SQLITE_TRANSIENT);
    // Comes last because SQLite may discard the data at once, after which `packed` would dangle.
    sqlite3_set_auxdata(ctx, 0, packed, deletePacked);
}

void dotProduct(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // sqlite3_value_blob also hands out the bytes of a text, so a JSON array passed without
    // JSON_ARRAY_PACK would be read as floats; checking the type makes that an error.
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || sqlite3_value_type(argv[1]) != SQLITE_BLOB) {
        sqlite3_result_error(ctx, "dot_product: both arguments must be vectors (see JSON_ARRAY_PACK)", -1);
        return;
    }
    // Pointers into SQLite's own buffers: no copy of the stored vector.
    const auto* a = static_cast<const std::byte*>(sqlite3_value_blob(argv[0]));
    const int aBytes = sqlite3_value_bytes(argv[0]);
    const auto* b = static_cast<const std::byte*>(sqlite3_value_blob(argv[1]));
    const int bBytes = sqlite3_value_bytes(argv[1]);
    if (aBytes % 4 != 0 || bBytes % 4 != 0) {
        sqlite3_result_error(ctx, "dot_product: a vector blob must hold whole float32 values", -1);
        return;
    }
    // Vectors of another length were made by another model; they have no score.
    if (aBytes != bBytes) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_double(ctx, vectorblob::dotProduct(a, b, std::size_t(aBytes) / 4));
}

void arrayContainsString(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int(ctx, ::jsonArrayContainsString(textOf(argv[0]), textOf(argv[1])) ? 1 : 0);
}

bool isNumeric(sqlite3_value* v)
{
    const int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// Negative when a < b. Numbers compare as numbers; anything else by its text.
int compareValues(sqlite3_value* a, sqlite3_value* b, bool numeric)
{
    if (numeric) {
        // Two integers skip the conversion to double, which cannot tell 9007199254740993 from
        // 9007199254740992.
        if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
            const auto x = sqlite3_value_int64(a);
            const auto y = sqlite3_value_int64(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = sqlite3_value_double(a);
        const double y = sqlite3_value_double(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return textOf(a).compare(textOf(b));
}

// Direction is 1 for GREATEST and -1 for LEAST and flips the sign of each comparison. The strict
// test below keeps the first of equal arguments.
template <int Direction> void pickExtreme(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc < 2) {
        sqlite3_result_error(ctx,
                             Direction > 0 ? "GREATEST needs at least two arguments"
                                           : "LEAST needs at least two arguments",
                             -1);
        return;
    }
    bool numeric = true;
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        // One argument that is not a number makes all comparisons textual: LEAST(10, 9, 'a')
        // returns 10, since "10" sorts before "9".
        numeric = numeric && isNumeric(argv[i]);
    }
    int best = 0;
    for (int i = 1; i < argc; ++i) {
        if (compareValues(argv[i], argv[best], numeric) * Direction > 0)
            best = i;
    }
    sqlite3_result_value(ctx, argv[best]);
}

} // namespace

int registerSearchFunctions(sqlite3* db)
{
    // SQLITE_DETERMINISTIC lets SQLite reuse a result for equal arguments, so a function added to
    // this table must depend on nothing else.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    struct Function
    {
        const char* name;
        int argc;
        void (*call)(sqlite3_context*, int, sqlite3_value**);
    };
    // An argument count of -1 accepts any number, which is why pickExtreme checks for fewer than
    // two itself.
    static const Function functions[] = {
        {"JSON_ARRAY_PACK", 1, jsonArrayPack},
        {"dot_product", 2, dotProduct},
        {"JSON_ARRAY_CONTAINS_STRING", 2, arrayContainsString},
        {"GREATEST", -1, pickExtreme<1>},
        {"LEAST", -1, pickExtreme<-1>},
    };
    for (const Function& f : functions) {
        const int rc =
            sqlite3_create_function_v2(db, f.name, f.argc, flags, nullptr, f.call, nullptr, nullptr, nullptr);
        // Stops at the first failure; the functions registered before it stay on the connection.
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}
