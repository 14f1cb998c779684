-- Sales a till queued offline that the server refused and a person set aside, kept as the till
-- stored them with the person's note and the refusal, so nothing sold is lost without a trace.
CREATE TABLE discarded_sales (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  operation_id TEXT NOT NULL,
  note TEXT NOT NULL,
  reason TEXT NOT NULL,
  record TEXT NOT NULL,
  discarded_by TEXT REFERENCES accounts(id),
  discarded_at TEXT NOT NULL,
  UNIQUE (business_id, operation_id)
);
CREATE INDEX discarded_sales_business_time ON discarded_sales(business_id, discarded_at);
