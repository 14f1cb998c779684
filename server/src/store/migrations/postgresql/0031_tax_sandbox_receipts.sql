-- What the sandbox tax authority received: each envelope by its track id, and each document in it
-- with the decision taken on it. A document received again unchanged (its sender died before
-- recording the first answer) points at its first copy (`first_id`) and shares its decision.
-- Seeds and tokens it handed out live in `tax_sandbox_tokens`, so that any server sharing the
-- database answers the same.
CREATE TABLE tax_sandbox_tokens (
  value TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('seed', 'token')),
  expires_at TEXT NOT NULL
);
CREATE TABLE tax_sandbox_envelopes (
  track_id TEXT PRIMARY KEY,
  service TEXT NOT NULL CHECK (service IN ('boleta', 'dte')),
  company_rut TEXT NOT NULL,
  sender_rut TEXT NOT NULL,
  state TEXT NOT NULL,  -- the authority's code: EPR once checked, else why the whole envelope was refused
  detail TEXT,
  received_at TEXT NOT NULL
);
CREATE INDEX tax_sandbox_envelopes_received ON tax_sandbox_envelopes(received_at);
CREATE TABLE tax_sandbox_documents (
  id TEXT PRIMARY KEY,
  track_id TEXT NOT NULL REFERENCES tax_sandbox_envelopes(track_id) ON DELETE CASCADE,
  position BIGINT NOT NULL,
  emitter_rut TEXT NOT NULL,
  document_type BIGINT NOT NULL,
  folio BIGINT NOT NULL,
  issued_on TEXT NOT NULL,
  total BIGINT NOT NULL,
  digest TEXT NOT NULL,
  first_id TEXT REFERENCES tax_sandbox_documents(id),
  status TEXT NOT NULL CHECK (status IN ('waiting', 'accepted', 'accepted_with_remarks', 'rejected', 'repeated')),
  reason TEXT,
  decided_at TEXT
);
CREATE INDEX tax_sandbox_documents_envelope ON tax_sandbox_documents(track_id, position);
CREATE INDEX tax_sandbox_documents_folio ON tax_sandbox_documents(emitter_rut, document_type, folio);

-- A rejected document sent again ("Reenviar") is issued anew with a folio of its own, never the
-- rejected one; the rejected document stays, pointing at the one that replaced it.
ALTER TABLE tax_documents ADD COLUMN replaced_by TEXT REFERENCES tax_documents(id);
CREATE INDEX tax_documents_rejected ON tax_documents(business_id, created_at) WHERE status = 'rejected';
