-- Schema of the private-database template "krwmlpri.db". Each user's private database
-- "krwmlpri<user id>.db" starts as a copy of it (routing keys "KRWMLTMPR_",
-- "KRWML_TBL00000000002", "KRWML_TBLATT00000000002", "KRWML_TBL00000000003",
-- "KRWML_TBL00000000004"). Every row carries the owner's PRIVATE_ID.

-- Last ID given out per column of a private data table.
CREATE TABLE KRWMLTMPR_LASTID (
    PRIVATE_ID   TEXT,
    TABLE_ID     TEXT    NOT NULL,
    COLUMN_ID    INTEGER NOT NULL,
    LAST_ID      TEXT,
    PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

-- Columns shown by a user's private view, numbered from 1 per view.
CREATE TABLE KRWMLTMPR_VIEWCOLMN (
    VIEW_ID      TEXT    NOT NULL,
    ID           INTEGER NOT NULL,
    TABLE_ID     TEXT,
    COLUMN_ID    INTEGER,
    COLSEQNO     INTEGER,
    COLVIEW      TEXT,
    PRIVATE_ID   TEXT,
    PRIMARY KEY (VIEW_ID, ID)
);

-- A private data table (table id 000000000021) with three user columns.
CREATE TABLE KRWML_TBL000000000021 (
    ID              TEXT NOT NULL PRIMARY KEY,
    REGIST_DATE     TEXT,
    UPDATE_DATE     TEXT,
    UPDATE_USER_NM  TEXT,
    UPDATE_USER_ID  TEXT,
    SEQNO           TEXT,
    PRIVATE_ID      TEXT NOT NULL,
    COL000000001    TEXT,
    COL000000002    TEXT,
    COL000000003    TEXT
);

-- Column definitions and their language texts, laid out as in the common database. A private
-- view's column list is joined with them in one statement, which runs on this file, so the
-- definitions of the tables that private views show are kept here as well.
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
