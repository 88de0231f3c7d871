#include "cmsdb/pgsql/CMSdbPgStoreCopy.h"

// CREATE TABLE ... LIKE copies neither foreign keys nor triggers, and a trigger function keeps
// the search path of the store it was made for (the schema converter's functions name their
// tables unqualified). So foreign keys and triggers are read back as definitions while the
// template is the search path, which makes the server write the template's own objects
// unqualified, and are run again with the target as the search path; each trigger function is
// made anew in the target with the target as its search path.
const char kPgCopyStoreSql[] = R"sql(DO $copy$
DECLARE
    source text := current_setting('krwml.copy_source');
    target text := current_setting('krwml.copy_target');
    item record;
    later text[];
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_tables WHERE schemaname = source) THEN
        RAISE EXCEPTION USING ERRCODE = '3F000',
            MESSAGE = format('template schema %s is missing', source);
    END IF;
    EXECUTE format('CREATE SCHEMA %I', target);
    FOR item IN SELECT tablename FROM pg_tables WHERE schemaname = source ORDER BY tablename LOOP
        EXECUTE format('CREATE TABLE %I.%I (LIKE %I.%I INCLUDING ALL EXCLUDING INDEXES)',
                       target, item.tablename, source, item.tablename);
        EXECUTE format('INSERT INTO %I.%I SELECT * FROM %I.%I',
                       target, item.tablename, source, item.tablename);
    END LOOP;
    FOR item IN
        SELECT DISTINCT p.proname, p.prosrc, l.lanname
        FROM pg_trigger t
        JOIN pg_class c ON c.oid = t.tgrelid
        JOIN pg_proc p ON p.oid = t.tgfoid
        JOIN pg_language l ON l.oid = p.prolang
        WHERE NOT t.tgisinternal
          AND c.relnamespace = quote_ident(source)::regnamespace
          AND p.pronamespace = quote_ident(source)::regnamespace
    LOOP
        EXECUTE format('CREATE FUNCTION %I.%I() RETURNS trigger LANGUAGE %I '
                       'SET search_path = %I AS %L',
                       target, item.proname, item.lanname, target, item.prosrc);
    END LOOP;
    PERFORM set_config('search_path', quote_ident(source), true);
    SELECT array_agg(definition ORDER BY kind, name) INTO later FROM (
        SELECT CASE con.contype WHEN 'f' THEN 2 ELSE 1 END AS kind, con.conname::text AS name,
               format('ALTER TABLE %I ADD CONSTRAINT %I %s',
                      c.relname, con.conname, pg_get_constraintdef(con.oid, true)) AS definition
        FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid
        WHERE con.contype IN ('p', 'u', 'x', 'f')
          AND c.relnamespace = quote_ident(source)::regnamespace
        UNION ALL
        SELECT 1, i.indexrelid::regclass::text, pg_get_indexdef(i.indexrelid, 0, true)
        FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid
        WHERE c.relnamespace = quote_ident(source)::regnamespace
          AND NOT EXISTS (SELECT 1 FROM pg_constraint con WHERE con.conindid = i.indexrelid)
        UNION ALL
        SELECT 3, t.tgname::text, pg_get_triggerdef(t.oid, true)
        FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid
        WHERE NOT t.tgisinternal AND c.relnamespace = quote_ident(source)::regnamespace
    ) definitions;
    PERFORM set_config('search_path', quote_ident(target), true);
    FOR i IN 1 .. coalesce(array_length(later, 1), 0) LOOP
        EXECUTE later[i];
    END LOOP;
END
$copy$)sql";
