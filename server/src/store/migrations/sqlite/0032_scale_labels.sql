-- The labels the shop's scales print on weighed goods: EAN-13 codes that start with one of these
-- two-digit prefixes (20 to 29, comma-separated; none while the shop uses no scale), then the
-- product's code in `scale_label_code_length` digits, then the weight in grams or the price in
-- pesos, then the check digit.
ALTER TABLE businesses ADD COLUMN scale_label_prefixes TEXT NOT NULL DEFAULT '';
ALTER TABLE businesses ADD COLUMN scale_label_code_length INTEGER NOT NULL DEFAULT 5;
ALTER TABLE businesses ADD COLUMN scale_label_value TEXT NOT NULL DEFAULT 'weight'
  CHECK (scale_label_value IN ('weight', 'price'));
