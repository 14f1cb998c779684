-- Every sale writes an entry in each index of its rows. The branch's sales by time are read
-- through the longer index that begins with the same columns; the movements of a transfer are the
-- only ones with a transfer to look up by.
DROP INDEX sales_branch_time;
DROP INDEX inventory_movements_transfer;
CREATE INDEX inventory_movements_transfer ON inventory_movements(transfer_id) WHERE transfer_id IS NOT NULL;
-- One day of the branch, newest first, straight from the index: the history's search by date read
-- the branch's sales from the newest back to that day.
DROP INDEX sales_branch_day;
CREATE INDEX sales_branch_day ON sales(branch_id, sold_on, sold_at, sale_number);
