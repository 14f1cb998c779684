-- E-mail written in the transaction that causes it and delivered after commit by a sender in
-- each server. The body is sealed (it carries one-time links) and emptied once the message is
-- sent or given up.
CREATE TABLE mail_outbox (
  id TEXT PRIMARY KEY,
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'sent', 'failed')),
  created_at TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT,  -- while pending
  claimed_until TEXT,    -- a sender is delivering it until then; afterwards anyone may try again
  last_error TEXT,
  sent_at TEXT
);
CREATE INDEX mail_outbox_due ON mail_outbox(next_attempt_at) WHERE status = 'pending';
CREATE INDEX mail_outbox_created ON mail_outbox(created_at);
