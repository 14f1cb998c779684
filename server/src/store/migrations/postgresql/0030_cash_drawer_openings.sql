-- Each time the drawer was opened by hand, without a sale: the cash in it is only as trustworthy
-- as the record of who opened it and when.
CREATE TABLE cash_drawer_openings (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES cash_sessions(id) ON DELETE CASCADE,
  opened_by TEXT REFERENCES accounts(id),
  opened_at TEXT NOT NULL
);
CREATE INDEX cash_drawer_openings_session ON cash_drawer_openings(session_id, opened_at);
