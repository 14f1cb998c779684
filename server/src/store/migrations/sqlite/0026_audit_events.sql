-- The audit log: who did what to what, and what it was before, one chain per business. Each
-- event's hash covers the previous event's hash and the event's own fields, so an edited, removed
-- or inserted event breaks the chain from there on (`tendalia-server audit verify`). Events are
-- written in the same write as the action they record and are never changed: no protocol path
-- reaches these tables, and the triggers below refuse updates and deletes to anyone else.
CREATE TABLE audit_events (
  business_id TEXT NOT NULL REFERENCES businesses(id),
  seq INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  actor_account_id TEXT,
  actor_role TEXT NOT NULL,
  actor_name TEXT NOT NULL,
  action TEXT NOT NULL,
  subject_kind TEXT NOT NULL,
  subject_id TEXT NOT NULL,
  subject_label TEXT NOT NULL,
  before_values TEXT NOT NULL,
  after_values TEXT NOT NULL,
  reason TEXT,
  prev_hash TEXT NOT NULL,
  hash TEXT NOT NULL,
  PRIMARY KEY (business_id, seq)
);
CREATE INDEX audit_events_business_time ON audit_events(business_id, occurred_at);

-- The end of each business's chain: the row a writer locks to take the next number, and the hash
-- the next event continues from.
CREATE TABLE audit_heads (
  business_id TEXT PRIMARY KEY REFERENCES businesses(id),
  last_seq INTEGER NOT NULL,
  last_hash TEXT NOT NULL
);

CREATE TRIGGER audit_events_no_update BEFORE UPDATE ON audit_events BEGIN SELECT RAISE(ABORT, 'audit events are never changed'); END;
CREATE TRIGGER audit_events_no_delete BEFORE DELETE ON audit_events BEGIN SELECT RAISE(ABORT, 'audit events are never deleted'); END;
