-- Expired counters are deleted as new ones arrive, so the table holds about one window's worth of
-- senders however many come and go; this index finds the expired ones without reading the rest.
CREATE INDEX rate_limits_window ON rate_limits(window_start);
