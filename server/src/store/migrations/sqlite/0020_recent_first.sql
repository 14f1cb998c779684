-- Lists that grow with the years are read a page at a time, newest first, continuing after the last
-- row shown. Each index walks one page straight off its end instead of sorting the whole history.
CREATE INDEX sales_branch_recent ON sales(branch_id, sold_at, sale_number);
CREATE INDEX expenses_business_recent ON expenses(business_id, expense_date, entry_number);
CREATE INDEX expenses_branch_recent ON expenses(branch_id, expense_date, entry_number);

-- The point of sale looks up a scanned or typed code it did not load: the business's own code is
-- matched without regard to case.
CREATE INDEX products_code_lower ON products(business_id, lower(internal_code));
