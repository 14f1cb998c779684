-- Payment links: a charge a shop sends at a distance, paid on a payment processor's checkout page.
-- The status changes only through a confirmation the processor signed; a pending request past
-- expires_at reads as expired without being written. checkout_id is the processor's name for
-- the checkout (the sandbox's random token in the address); it is missing while the processor
-- has not answered yet. decided_at and confirmation_id record the confirmation that settled it.
CREATE TABLE payment_requests (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  reference TEXT NOT NULL,
  description TEXT NOT NULL,
  amount_cents BIGINT NOT NULL CHECK (amount_cents > 0),
  payer_email TEXT,
  status TEXT NOT NULL,
  processor TEXT NOT NULL,
  checkout_id TEXT,
  checkout_url TEXT,
  entry_number BIGINT NOT NULL,
  created_by TEXT REFERENCES accounts(id),
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  decided_at TEXT,
  confirmation_id TEXT,
  UNIQUE (business_id, entry_number),
  UNIQUE (business_id, reference)
);
CREATE UNIQUE INDEX payment_requests_checkout ON payment_requests(processor, checkout_id);

-- The secret each processor signs its confirmations with, hex; made once, shared by every server
-- on this database.
CREATE TABLE payment_processor_secrets (
  processor TEXT PRIMARY KEY,
  secret TEXT NOT NULL,
  created_at TEXT NOT NULL
);
