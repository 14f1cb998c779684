-- A person added to a business by someone else may not know it: the e-mail telling them carries a
-- one-time link that removes that membership ("No conozco este negocio"). The link dies with the
-- membership, so one made for an earlier addition never removes a later one.
CREATE TABLE membership_decline_links (
  token_hash TEXT PRIMARY KEY,
  membership_id TEXT NOT NULL REFERENCES memberships(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL,  -- Unix seconds
  used_at TEXT
);
CREATE INDEX membership_decline_links_membership ON membership_decline_links(membership_id);
