-- The bill lines lose their foreign key on the goods, and with it FK_BILLDETAIL_GOODS_ID, the last
-- index a save wrote a leaf of for each of its goods (about 20 page writes of a 20-line sale on a set
-- with a long history). A goods' lines are now found through an index filled late:
-- - GOODSLINE_NEW: a save's trigger appends each line it writes with a goods (or whose goods it
--   changes); the table has no index, so a save writes one page of it, and the rows wait there;
-- - GOODSLINE: the lines filed so far by goods (IX_GOODSLINE_GOODS_ID); P_FILE_GOODSLINES moves the
--   waiting rows in, many sales at a time, so that a leaf of the goods index takes the lines of many
--   sales at once. The server runs it every few seconds; nothing depends on when it last ran;
-- - P_GOODS_LINES (a goods) and P_BASEGOODS_LINES (every goods of a base) read both: the waiting
--   rows whose line still has that goods, then the filed rows whose line still has it. One statement
--   reads the waiting rows first and drops repeats, so a filing committed while it reads is seen
--   once: a row moved before the statement reached it is found among the filed rows.
-- A filed row whose line is deleted goes with it; one whose line's goods changed no longer matches
-- its line and the new goods waits to be filed.
-- What the foreign key did is done by triggers: a line must name a goods that exists, and a goods
-- with lines cannot be deleted.
-- The readers of the foreign key's index go through the two procedures: P_GOODS_STOCKIO (text of
-- step 0286), P_GETGOODS_FOR_SELECT and P_GOODS_LEDGER_REASON (texts of step 0285), the partner's
-- tracked price in P_GOODSINFO_LIST (text of step 0204). The latest purchase prices of
-- P_GOODSINFO_LIST and P_GETGOODS (text of step 0201) read the trade lines' purchase index
-- (IX_TRADELINE_PURCHASES, as F_RPT_RECENTPRICE does) with the same conditions and order.

-- This step makes the tables; the next fills them and puts the triggers and readers on them.

CREATE EXCEPTION E_BILLLINE 'Bill line refused';

CREATE TABLE GOODSLINE_NEW (
  BILLDETAIL_ID BIGINT NOT NULL,
  GOODS_ID BIGINT NOT NULL
);

CREATE TABLE GOODSLINE (
  BILLDETAIL_ID BIGINT NOT NULL,
  GOODS_ID BIGINT NOT NULL,
  CONSTRAINT PK_GOODSLINE PRIMARY KEY (BILLDETAIL_ID)
);
CREATE INDEX IX_GOODSLINE_GOODS_ID ON GOODSLINE (GOODS_ID);
