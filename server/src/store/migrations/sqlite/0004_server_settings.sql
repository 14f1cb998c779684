-- Settings of the installation rather than of a business, shared by every server on the database:
-- the token-signing secret (hex), made by the first server that starts.
CREATE TABLE server_settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  created_at TEXT NOT NULL
);
