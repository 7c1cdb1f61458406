-- The narrow goods rows (GOODSSEARCH) carry what a goods tree report walks and orders by: the
-- class, the report position, the code and the unit's rate. A report that lists the goods of a
-- class then reads these rows instead of unpacking every wide goods row (step 0243 fills them).
ALTER TABLE GOODSSEARCH
  ADD GOODSCLASS_ID BIGINT,
  ADD POSINDEX NUMERIC(18,4),
  ADD CODE_ VARCHAR(40),
  ADD RATE NUMERIC(18,8);

CREATE INDEX IX_GOODSSEARCH_CLASS ON GOODSSEARCH (GOODSCLASS_ID);
CREATE INDEX IX_GOODSSEARCH_BASE ON GOODSSEARCH (BASEGOODSID);
