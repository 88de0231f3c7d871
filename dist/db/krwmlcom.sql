-- Schema of the common database "krwmlcom.db": metadata tables, last-ID tables and the data
-- tables shared by all users (routing keys "KRWMLTM_" and "KRWML_TBL00000000001").
-- Dates are 14-digit texts YYYYMMDDhhmmss in local time. IDs are 12-character base-36 texts.
-- Child tables refuse rows whose parent is missing through triggers whose message contains
-- "violates foreign key", which the data-access layer reports as its foreign-key failure.

-- Column definitions: one row per column of a data table.
CREATE TABLE KRWMLTM_COLUMN (
    TABLE_ID     TEXT    NOT NULL,
    COLUMN_ID    INTEGER NOT NULL,
    COLUMN_TYPE  INTEGER,
    COLUMN_LEN   INTEGER,
    NOCHG        TEXT,
    MUSTCHK      TEXT,
    PKEY         TEXT,
    UNIQ         TEXT,
    NAME_A       TEXT,
    NAME_O       TEXT,
    PREVAL       TEXT,
    COLUMN_ATTR  TEXT,
    NOTE         TEXT,
    SEQNO        INTEGER,
    REGIST_DATE  TEXT,
    UPDATE_DATE  TEXT,
    PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

-- Language-dependent texts of a column, one row per language.
CREATE TABLE KRWMLTM_LCOLUMN (
    TABLE_ID     TEXT    NOT NULL,
    COLUMN_ID    INTEGER NOT NULL,
    LANG_ID      TEXT    NOT NULL,
    NAME         TEXT,
    SELVAL       TEXT,
    REGIST_DATE  TEXT,
    UPDATE_DATE  TEXT,
    PRIMARY KEY (TABLE_ID, COLUMN_ID, LANG_ID)
);

CREATE TRIGGER KRWMLTM_LCOLUMN_FK_INSERT BEFORE INSERT ON KRWMLTM_LCOLUMN
WHEN NOT EXISTS (SELECT 1 FROM KRWMLTM_COLUMN
                 WHERE TABLE_ID = NEW.TABLE_ID AND COLUMN_ID = NEW.COLUMN_ID)
BEGIN
    SELECT RAISE(ABORT, 'insert on KRWMLTM_LCOLUMN violates foreign key KRWMLTM_COLUMN');
END;

CREATE TRIGGER KRWMLTM_LCOLUMN_FK_UPDATE BEFORE UPDATE OF TABLE_ID, COLUMN_ID ON KRWMLTM_LCOLUMN
WHEN NOT EXISTS (SELECT 1 FROM KRWMLTM_COLUMN
                 WHERE TABLE_ID = NEW.TABLE_ID AND COLUMN_ID = NEW.COLUMN_ID)
BEGIN
    SELECT RAISE(ABORT, 'update on KRWMLTM_LCOLUMN violates foreign key KRWMLTM_COLUMN');
END;

-- Views: a stored selection over a data table.
CREATE TABLE KRWMLTM_VIEW (
    VIEW_ID      TEXT    NOT NULL PRIMARY KEY,
    REGIST_DATE  TEXT,
    UPDATE_DATE  TEXT,
    SEQNO        TEXT,
    TABLE_ID     TEXT,
    VIEW_KIND    INTEGER,
    SQL_FORM     TEXT,
    SQL_REAL     TEXT,
    NOTE         TEXT
);

-- Columns shown by a common view, numbered from 1 per view.
CREATE TABLE KRWMLTM_VIEWCOLMN (
    VIEW_ID      TEXT    NOT NULL,
    ID           INTEGER NOT NULL,
    TABLE_ID     TEXT,
    COLUMN_ID    INTEGER,
    COLSEQNO     INTEGER,
    COLVIEW      TEXT,
    PRIMARY KEY (VIEW_ID, ID)
);

CREATE TRIGGER KRWMLTM_VIEWCOLMN_FK_INSERT BEFORE INSERT ON KRWMLTM_VIEWCOLMN
WHEN NOT EXISTS (SELECT 1 FROM KRWMLTM_VIEW WHERE VIEW_ID = NEW.VIEW_ID)
BEGIN
    SELECT RAISE(ABORT, 'insert on KRWMLTM_VIEWCOLMN violates foreign key KRWMLTM_VIEW');
END;

CREATE TRIGGER KRWMLTM_VIEWCOLMN_FK_UPDATE BEFORE UPDATE OF VIEW_ID ON KRWMLTM_VIEWCOLMN
WHEN NOT EXISTS (SELECT 1 FROM KRWMLTM_VIEW WHERE VIEW_ID = NEW.VIEW_ID)
BEGIN
    SELECT RAISE(ABORT, 'update on KRWMLTM_VIEWCOLMN violates foreign key KRWMLTM_VIEW');
END;

-- Last ID given out per column of a common data table.
CREATE TABLE KRWMLTM_LASTID (
    TABLE_ID     TEXT    NOT NULL,
    COLUMN_ID    INTEGER NOT NULL,
    LAST_ID      TEXT,
    PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

-- Last ID given out per table kind ("2": views).
CREATE TABLE KRWMLTM_LASTID_SYS (
    TABLE_KIND   TEXT    NOT NULL PRIMARY KEY,
    LAST_ID      TEXT
);

-- The user table (table id 000000000011). COL000000001: user column 1; COL000000002: login
-- name, lower case, unique ("*" + ID when the user has none); COL000000003: user column 3;
-- COL000000004: address.
CREATE TABLE KRWML_TBL000000000011 (
    ID              TEXT NOT NULL PRIMARY KEY,
    REGIST_DATE     TEXT,
    UPDATE_DATE     TEXT,
    UPDATE_USER_NM  TEXT,
    UPDATE_USER_ID  TEXT,
    SEQNO           TEXT,
    COL000000001    TEXT,
    COL000000002    TEXT NOT NULL UNIQUE,
    COL000000003    TEXT,
    COL000000004    TEXT
);
