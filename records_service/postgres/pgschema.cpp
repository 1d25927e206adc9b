/*
 * Holds the SQL that builds the database in steps, opens its search side to one role and narrows
 * what PUBLIC may do. The vector, PDF and claim tables refer to curriculums(id) with ON DELETE
 * CASCADE, so deleting a résumé takes them along. The search views join résumé and vector; a
 * résumé without a vector shows NULL there, the STRICT dot_product then gives NULL, and
 * PgRowWriter leaves out a row whose score is NULL. Order matters: the migrations come first, then
 * searchGrants, which names views made by them and a role that has to exist.
 */
#include "pgschema.h"

#include <iterator>

namespace pgschema {

// Entry i, counted from 0, takes the schema to version i + 1. Later entries build on tables of the
// first, so they run in order, and once: a plain CREATE fails the second time. meta is made empty;
// its row is left to the caller. STORAGE PLAIN keeps a vector in its row, so it must fit a page:
// 1536 floats take 6144 bytes and fit the usual 8 kB, 2048 do not. json_array_pack turns [1] into
// 00 00 80 3f, low byte first; float32_at reads exponent 127 and mantissa 0 there, so 8388608 *
// 2^(127 - 150) = 1.
const char* const migrations[] = {
    // 1: the résumés, their vectors and PDFs apart, the view the searches read and
    // the functions of the search dialect.
    R"sql(
    CREATE SCHEMA quenda_records;
    CREATE TABLE quenda_records.meta (application_id integer NOT NULL, schema_version integer NOT NULL);
    CREATE TABLE quenda_records.curriculums (
        id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        email text NOT NULL UNIQUE,
        name text NOT NULL,
        profession text NOT NULL,
        jsoncvdata text NOT NULL,
        summarizedtext text NOT NULL,
        invitationmail text NOT NULL,
        createdat text NOT NULL,
        updatedat text NOT NULL
    );
    CREATE TABLE quenda_records.vectors (
        curriculum_id bigint PRIMARY KEY REFERENCES quenda_records.curriculums(id) ON DELETE CASCADE,
        model text NOT NULL,
        vector bytea NOT NULL
    );
    ALTER TABLE quenda_records.vectors ALTER COLUMN vector SET STORAGE PLAIN;
    CREATE TABLE quenda_records.files (
        curriculum_id bigint PRIMARY KEY REFERENCES quenda_records.curriculums(id) ON DELETE CASCADE,
        pdf bytea NOT NULL
    );
    CREATE SCHEMA quenda_search;
    -- Texts compare and sort byte by byte, as in the SQLite file; rows come in insertion order.
    CREATE VIEW quenda_search.curriculums AS
        SELECT c.id, c.email COLLATE "C" AS email, c.name COLLATE "C" AS name,
               c.profession COLLATE "C" AS profession, c.jsoncvdata COLLATE "C" AS jsoncvdata,
               c.summarizedtext COLLATE "C" AS summarizedtext, c.invitationmail COLLATE "C" AS invitationmail,
               c.createdat COLLATE "C" AS createdat, c.updatedat COLLATE "C" AS updatedat,
               v.vector, v.model COLLATE "C" AS vectormodel
        FROM quenda_records.curriculums c LEFT JOIN quenda_records.vectors v ON v.curriculum_id = c.id
        ORDER BY c.id;
    -- NULL in, NULL out, as the service's functions on SQLite (PostgreSQL's own skip NULLs).
    CREATE FUNCTION quenda_search.greatest(VARIADIC a anycompatiblearray) RETURNS anycompatible
        LANGUAGE sql IMMUTABLE AS
        $$ SELECT CASE WHEN array_position(a, NULL) IS NOT NULL THEN NULL ELSE (SELECT max(x) FROM unnest(a) x) END $$;
    CREATE FUNCTION quenda_search.least(VARIADIC a anycompatiblearray) RETURNS anycompatible
        LANGUAGE sql IMMUTABLE AS
        $$ SELECT CASE WHEN array_position(a, NULL) IS NOT NULL THEN NULL ELSE (SELECT min(x) FROM unnest(a) x) END $$;
    CREATE FUNCTION quenda_search.json_array_contains_string(a text, s text) RETURNS boolean
        LANGUAGE plpgsql IMMUTABLE STRICT AS $$
        DECLARE j jsonb;
        BEGIN
            j := a::jsonb;
            RETURN jsonb_typeof(j) = 'array' AND j ? s;
        EXCEPTION WHEN invalid_text_representation THEN
            RETURN false;
        END $$;
    CREATE FUNCTION quenda_search.json_array_pack(t text) RETURNS bytea
        LANGUAGE plpgsql IMMUTABLE STRICT AS $$
        DECLARE j jsonb; out bytea := ''::bytea; b bytea; e jsonb;
        BEGIN
            BEGIN
                j := t::jsonb;
            EXCEPTION WHEN invalid_text_representation THEN
                RAISE EXCEPTION 'JSON_ARRAY_PACK: the text is not a JSON array' USING ERRCODE = '22023';
            END;
            IF jsonb_typeof(j) <> 'array' THEN
                RAISE EXCEPTION 'JSON_ARRAY_PACK: the text is not a JSON array' USING ERRCODE = '22023';
            END IF;
            FOR e IN SELECT * FROM jsonb_array_elements(j) LOOP
                IF jsonb_typeof(e) <> 'number' THEN
                    RAISE EXCEPTION 'JSON_ARRAY_PACK: every element must be a number' USING ERRCODE = '22023';
                END IF;
                b := float4send(e::text::float8::float4);
                out := out || substr(b, 4, 1) || substr(b, 3, 1) || substr(b, 2, 1) || substr(b, 1, 1);
            END LOOP;
            RETURN out;
        END $$;
    CREATE FUNCTION quenda_search.float32_at(b bytea, i integer) RETURNS float8
        LANGUAGE sql IMMUTABLE STRICT AS $$
        SELECT CASE WHEN (w >> 31) & 1 = 1 THEN -1.0::float8 ELSE 1.0::float8 END *
               CASE WHEN (w >> 23) & 255 = 0 THEN (w & 8388607)::float8 * 2.0::float8 ^ (-149)
                    ELSE ((w & 8388607) + 8388608)::float8 * 2.0::float8 ^ (((w >> 23) & 255) - 150) END
        FROM (SELECT get_byte(b, i)::bigint | get_byte(b, i + 1)::bigint << 8 |
                     get_byte(b, i + 2)::bigint << 16 | get_byte(b, i + 3)::bigint << 24 AS w) x $$;
    CREATE FUNCTION quenda_search.dot_product(a bytea, b bytea) RETURNS float8
        LANGUAGE plpgsql IMMUTABLE STRICT AS $$
        BEGIN
            IF length(a) % 4 <> 0 OR length(b) % 4 <> 0 THEN
                RAISE EXCEPTION 'dot_product: a vector blob must hold whole float32 values' USING ERRCODE = '22023';
            END IF;
            IF length(a) <> length(b) THEN
                RETURN NULL;
            END IF;
            RETURN (SELECT coalesce(sum(quenda_search.float32_at(a, i) * quenda_search.float32_at(b, i)), 0)
                    FROM generate_series(0, length(a) - 4, 4) i);
        END $$;
    )sql",
    // 2: the embedding backlog shared by several instances: a résumé one of them is
    // embedding is claimed for a while, so that the others leave it alone.
    R"sql(
    CREATE TABLE quenda_records.embedding_claims (
        curriculum_id bigint PRIMARY KEY REFERENCES quenda_records.curriculums(id) ON DELETE CASCADE,
        model text NOT NULL,
        owner uuid NOT NULL,
        claimed_until timestamptz NOT NULL
    );
    )sql",
    // 3: the skill conditions answered by GIN indexes, as containment of the member, and
    // the view the best rows of a semantic ranking are read through.
    // The member is read by a function that gives NULL for text that is not JSON, so
    // that no insert fails on it.
    R"sql(
    CREATE FUNCTION quenda_search.cv_member(t text, m text) RETURNS jsonb
        LANGUAGE plpgsql IMMUTABLE STRICT AS $$
        BEGIN
            RETURN t::jsonb -> m;
        EXCEPTION WHEN others THEN
            RETURN NULL;
        END $$;
    CREATE INDEX curriculums_techskills ON quenda_records.curriculums
        USING gin (quenda_search.cv_member(jsoncvdata COLLATE "C", 'techSkills') jsonb_path_ops);
    CREATE INDEX curriculums_softskills ON quenda_records.curriculums
        USING gin (quenda_search.cv_member(jsoncvdata COLLATE "C", 'softSkills') jsonb_path_ops);
    CREATE INDEX curriculums_languages ON quenda_records.curriculums
        USING gin (quenda_search.cv_member(jsoncvdata COLLATE "C", 'languages') jsonb_path_ops);
    -- PDFs are compressed already: stored as they come, without a try at compressing them.
    ALTER TABLE quenda_records.files ALTER COLUMN pdf SET STORAGE EXTERNAL;
    -- The résumés in no order, for the best rows of a ranking, which the query orders
    -- itself: through it the server reads only the rows it is given.
    CREATE VIEW quenda_search.curriculums_unordered AS
        SELECT c.id, c.email COLLATE "C" AS email, c.name COLLATE "C" AS name,
               c.profession COLLATE "C" AS profession, c.jsoncvdata COLLATE "C" AS jsoncvdata,
               c.summarizedtext COLLATE "C" AS summarizedtext, c.invitationmail COLLATE "C" AS invitationmail,
               c.createdat COLLATE "C" AS createdat, c.updatedat COLLATE "C" AS updatedat,
               v.vector, v.model COLLATE "C" AS vectormodel
        FROM quenda_records.curriculums c LEFT JOIN quenda_records.vectors v ON v.curriculum_id = c.id;
    )sql",
};
// Taken from the array, so a new entry is counted by itself. PgRecordStore::schemaVersion is a
// constant of its own, 3 like this count, and has to be raised by hand when a migration is added.
const int migrationCount = int(std::size(migrations));

// The role needs no right on quenda_records: a view reads its tables with its owner's rights, so
// SELECT on the two views is enough. The ALL forms reach what exists when they run, and the views
// are granted by name, so a view added by a later migration needs its name here and the text run
// again. The ALTER ROLE settings take hold in sessions the role starts afterwards, not in open
// ones. With quenda_search first in the path a bare curriculums finds the view, but GREATEST and
// LEAST are SQL keywords, so those two functions need the schema written out.
const char* const searchGrants = R"sql(
    REVOKE ALL ON SCHEMA quenda_records FROM PUBLIC;
    REVOKE ALL ON ALL TABLES IN SCHEMA quenda_records FROM PUBLIC;
    GRANT USAGE ON SCHEMA quenda_search TO SEARCH_ROLE;
    GRANT SELECT ON quenda_search.curriculums, quenda_search.curriculums_unordered TO SEARCH_ROLE;
    GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA quenda_search TO SEARCH_ROLE;
    ALTER ROLE SEARCH_ROLE SET default_transaction_read_only = on;
    ALTER ROLE SEARCH_ROLE SET statement_timeout = '5s';
    ALTER ROLE SEARCH_ROLE SET search_path = quenda_search, pg_catalog;
    )sql";

// Statements that reach past the service's own schemas. A plain SELECT can call functions such as
// these, so the grants on the views do not cover them. Revoking from PUBLIC touches every role of
// the database that has no grant of its own, not just the search role; superusers keep their
// access. pg_notify matters here because PgRecordStore's listener takes notifications as word of
// changed vectors. A function is named by its argument types, and one signature the server does
// not know fails the whole statement with the others listed in it. temp_file_limit can be set only
// with special rights on the server.
const char* const revokes[] = {
    "ALTER ROLE SEARCH_ROLE SET temp_file_limit = '64MB'",
    "REVOKE EXECUTE ON FUNCTION lo_from_bytea(oid, bytea), lo_put(oid, bigint, bytea), lo_create(oid), "
    "lo_creat(integer), lo_import(text), lo_import(text, oid), lo_export(oid, text), lo_unlink(oid), "
    "lo_get(oid), lo_get(oid, bigint, integer), lo_open(oid, integer), lowrite(integer, bytea), "
    "loread(integer, integer) FROM PUBLIC",
    "REVOKE EXECUTE ON FUNCTION pg_logical_emit_message(boolean, text, text), "
    "pg_logical_emit_message(boolean, text, bytea) FROM PUBLIC",
    "REVOKE EXECUTE ON FUNCTION set_config(text, text, boolean) FROM PUBLIC",
    "REVOKE EXECUTE ON FUNCTION pg_cancel_backend(integer), pg_terminate_backend(integer, bigint) FROM "
    "PUBLIC",
    "REVOKE EXECUTE ON FUNCTION pg_notify(text, text) FROM PUBLIC",
    "REVOKE EXECUTE ON FUNCTION pg_advisory_lock(bigint), pg_try_advisory_lock(bigint), "
    "pg_advisory_lock_shared(bigint), pg_try_advisory_xact_lock(bigint) FROM PUBLIC",
    "REVOKE EXECUTE ON FUNCTION query_to_xml(text, boolean, boolean, text), "
    "query_to_xmlschema(text, boolean, boolean, text), "
    "query_to_xml_and_xmlschema(text, boolean, boolean, text), "
    "table_to_xml(regclass, boolean, boolean, text), cursor_to_xml(refcursor, integer, boolean, boolean, "
    "text) "
    "FROM PUBLIC",
    "REVOKE SELECT ON pg_catalog.pg_stat_activity FROM PUBLIC",
};
// Counts every statement, the ALTER ROLE at the front included. Adjacent string literals join into
// one, so a comma forgotten between two entries would merge them and lower this count.
const int revokeCount = int(std::size(revokes));

} // namespace pgschema
