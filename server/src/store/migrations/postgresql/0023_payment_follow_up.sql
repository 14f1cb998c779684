-- A processor's confirmation can be lost. Charges of a processor that can be asked are asked about
-- again while pending: `next_query_at` is when (none: not any more), `query_count` how often it has
-- been asked, `last_query_at` when it last was (from the payer's return page too).
ALTER TABLE payment_requests ADD COLUMN next_query_at TEXT;
ALTER TABLE payment_requests ADD COLUMN query_count BIGINT NOT NULL DEFAULT 0;
ALTER TABLE payment_requests ADD COLUMN last_query_at TEXT;
-- Charges already waiting are asked about at once; the sandbox settles in-process and is never asked.
UPDATE payment_requests SET next_query_at = created_at
  WHERE status = 'pending' AND checkout_id IS NOT NULL AND processor <> 'sandbox';
CREATE INDEX payment_requests_follow_up ON payment_requests(processor, next_query_at)
  WHERE next_query_at IS NOT NULL;
