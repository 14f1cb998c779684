-- Accounts, sessions and one-time links of the authentication service.
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,  -- stored lower-cased
  full_name TEXT NOT NULL DEFAULT '',
  password_hash TEXT,          -- Argon2id; null until the invited person sets one
  email_confirmed_at TEXT,
  last_sign_in_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE auth_sessions (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  refreshed_at TEXT,
  revoked_at TEXT
);
CREATE INDEX auth_sessions_account ON auth_sessions(account_id);

-- Only hashes are stored; a token is used once and then points at its successor.
CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  used_at TEXT
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);

CREATE TABLE one_time_tokens (
  token_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('recovery', 'invite')),
  redirect_to TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at BIGINT NOT NULL,  -- Unix seconds
  used_at TEXT
);

-- Businesses and who may work in them.
CREATE TABLE businesses (
  id TEXT PRIMARY KEY,
  trade_name TEXT NOT NULL,
  legal_name TEXT NOT NULL,
  rut TEXT,
  address TEXT,
  phone TEXT,
  email TEXT,
  currency_code TEXT NOT NULL DEFAULT 'CLP',
  vat_rate_hundredths BIGINT NOT NULL DEFAULT 1900 CHECK (vat_rate_hundredths BETWEEN 0 AND 10000),
  prices_include_vat BOOLEAN NOT NULL DEFAULT TRUE,
  allow_negative_stock BOOLEAN NOT NULL DEFAULT FALSE,
  receipt_footer TEXT,
  receipt_show_rut BOOLEAN NOT NULL DEFAULT TRUE,
  receipt_show_address BOOLEAN NOT NULL DEFAULT TRUE,
  public_store_slug TEXT NOT NULL UNIQUE,
  time_zone TEXT NOT NULL DEFAULT 'America/Santiago',
  created_by TEXT REFERENCES accounts(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE branches (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  address TEXT,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  UNIQUE (business_id, name)
);
CREATE INDEX branches_business ON branches(business_id);

CREATE TABLE memberships (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('admin', 'cashier', 'inventory', 'viewer')),
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'invited', 'disabled')),
  created_at TEXT NOT NULL,
  UNIQUE (account_id, business_id)
);
CREATE INDEX memberships_business ON memberships(business_id);

CREATE TABLE session_events (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  session_id TEXT,
  action TEXT NOT NULL CHECK (action IN ('login', 'logout')),
  user_agent TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX session_events_account ON session_events(account_id, created_at);

-- Idempotency: the first answer of every operation id, written with its effect.
CREATE TABLE operation_records (
  business_id TEXT NOT NULL,
  operation_id TEXT NOT NULL,
  procedure TEXT NOT NULL,
  response TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (business_id, operation_id)
);

-- Fixed-window counters for sign-in failures and e-mail sending.
CREATE TABLE rate_limits (
  key TEXT PRIMARY KEY,
  window_start BIGINT NOT NULL,
  hits BIGINT NOT NULL
);
