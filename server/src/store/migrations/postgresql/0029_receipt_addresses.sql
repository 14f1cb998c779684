-- A sale's receipt shared with its customer: one address per sale until it is revoked or runs out.
-- The address's token is kept only as its SHA-256 (what a visitor's token is looked up by) and
-- sealed with a key derived from the server's secret (so sharing again answers the same address).
CREATE TABLE receipt_addresses (
  sale_id TEXT PRIMARY KEY REFERENCES sales(id) ON DELETE CASCADE,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  sealed_token TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);

-- Files sent with a message (a receipt's PDF, a factura's XML), sealed as the body is.
ALTER TABLE mail_outbox ADD COLUMN attachments TEXT;
