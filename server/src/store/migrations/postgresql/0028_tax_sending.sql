-- Sending documents to the tax authority. A document is queued by the write that records it: its
-- row starts `pending`, due at once (`send_next_at` null). One sender at a time holds it
-- (`send_claimed_until`), uploads it in an envelope (`track_id`, status `sent`), then asks how the
-- authority decided (`accepted`, `accepted_with_remarks`, `rejected` with `status_detail`). A
-- failed try waits `send_next_at` with its `send_error`; nothing is ever given up.
ALTER TABLE tax_documents ADD COLUMN send_attempts BIGINT NOT NULL DEFAULT 0;
ALTER TABLE tax_documents ADD COLUMN send_next_at TEXT;
ALTER TABLE tax_documents ADD COLUMN send_claimed_until TEXT;
ALTER TABLE tax_documents ADD COLUMN send_error TEXT;
ALTER TABLE tax_documents ADD COLUMN track_id TEXT;
ALTER TABLE tax_documents ADD COLUMN sent_at TEXT;
ALTER TABLE tax_documents ADD COLUMN decided_at TEXT;
CREATE INDEX tax_documents_to_send ON tax_documents(created_at) WHERE status IN ('pending', 'sent');
CREATE INDEX tax_documents_track ON tax_documents(track_id) WHERE track_id IS NOT NULL;
