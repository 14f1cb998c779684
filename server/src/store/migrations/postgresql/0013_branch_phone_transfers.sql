-- A branch's phone, shown with its address in the settings.
ALTER TABLE branches ADD COLUMN phone TEXT;

-- A transfer between branches is two movements, the exit of one branch and the entry of the
-- other, written together; both carry the transfer's id, so either side leads to the other.
ALTER TABLE inventory_movements ADD COLUMN transfer_id TEXT;
CREATE INDEX inventory_movements_transfer ON inventory_movements(transfer_id);
