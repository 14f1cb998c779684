-- The bytes of stored objects (product pictures) when the servers keep them in the database
-- (`--pictures db`): every server sharing the database reads the same ones, and a backup of the
-- database holds them.
CREATE TABLE stored_object_bytes (
  object_key TEXT PRIMARY KEY,  -- bucket/path, as in storage_objects
  content BYTEA NOT NULL,
  created_at TEXT NOT NULL
);
