-- Work table of goods-id lists: a service writes a list under a new list id (from GEN_KESTREL_ID)
-- for the queries of one call to join with, and deletes the rows when the call ends.
CREATE TABLE TMPGOODSIDS (
  SESSIONID BIGINT NOT NULL,
  GOODSID BIGINT NOT NULL
);

CREATE INDEX IX_TMPGOODSIDS_SESSIONID ON TMPGOODSIDS (SESSIONID);
