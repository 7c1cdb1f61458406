-- A sale's lines are written to indexes that lead with the goods, and with goods varied each line
-- lands on a page of its own: on a set with a long history every such index costs a sale about as
-- many page writes as it has lines. The trade lines' index of recent purchases (read only for a
-- goods' latest purchase price) held every trade line; it now holds the purchase lines by their
-- goods, every other line under a goods of NULL, newest first, so a sale's lines go together onto
-- one page.
-- The next step fills the column and reads it.
ALTER TABLE TRADELINE ADD PURCHASEGOODS BIGINT;
DROP INDEX IX_TRADELINE_RECENT;
CREATE DESCENDING INDEX IX_TRADELINE_PURCHASES ON TRADELINE (PURCHASEGOODS, BILLDATE, BILLID, DETAILID);
