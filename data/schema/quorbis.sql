-- The tables of the data source "quorbis". The same script serves the
-- embedded SQLite database and a PostgreSQL database, so it keeps to types
-- and clauses both understand. Times and dates are fixed-width text
-- ("YYYY-MM-DD HH:MM:SS", "HH:MM:SS") so that comparing them as text
-- compares them as times.

-- Jobs that were waiting when the server stopped, and mailed jobs as they arrive.
CREATE TABLE IF NOT EXISTS waitinglist (
  unique_key BIGINT NOT NULL,
  file_path  TEXT NOT NULL,
  email      TEXT,
  out_path   TEXT,
  out_name   TEXT,
  file_size  BIGINT,
  priority   INTEGER,
  type       INTEGER,
  jtfile     TEXT,
  lmtfile    TEXT
);
CREATE INDEX IF NOT EXISTS waitinglist_unique_key ON waitinglist (unique_key);

-- The messages of each mailbox whose jobs were made (their waiting-list rows
-- written in the same transaction), kept until the mailbox no longer lists
-- them, so no message is made jobs twice. The mailbox is "user@server:port".
-- One row per job, file_path naming its input until the job ends ('' then,
-- and for a message that made no job).
CREATE TABLE IF NOT EXISTS handledmail (
  mailbox   TEXT NOT NULL,
  uidl      TEXT NOT NULL,
  file_path TEXT
);
CREATE INDEX IF NOT EXISTS handledmail_mailbox ON handledmail (mailbox);

-- Files to be processed at a set time.
CREATE TABLE IF NOT EXISTS schedule (
  file_path  TEXT NOT NULL,
  begin_time VARCHAR(19) NOT NULL,
  out_path   TEXT,
  type       INTEGER,
  email      TEXT,
  jtfile     TEXT,
  lmtfile    TEXT
);
CREATE INDEX IF NOT EXISTS schedule_begin_time ON schedule (begin_time);

-- Which configuration runs when: weekly rows name the weekday ("1" Sunday
-- to "7" Saturday), one-off rows a date.
CREATE TABLE IF NOT EXISTS schedule_config (
  schedule_id        BIGINT NOT NULL PRIMARY KEY,
  schedule_file      TEXT NOT NULL,
  schedule_type      INTEGER NOT NULL,
  schedule_dateday   VARCHAR(10) NOT NULL,
  schedule_starttime VARCHAR(8) NOT NULL,
  schedule_endtime   VARCHAR(8) NOT NULL
);
