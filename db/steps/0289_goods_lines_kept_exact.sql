-- The goods lines filed late (steps 0287-0288) are kept exact, so that the next step can give both
-- tables a foreign key on the goods: a line that leaves its goods (deleted, or given another goods)
-- takes its waiting row and its filed row with it, and a line waits under the goods it has now.
-- Filing then needs no look at the line: it takes a waiting row by deleting it, and files it only
-- when it did (a line that changed meanwhile took the row first). BILLDETAIL_GOODSLINE and
-- P_FILE_GOODSLINES replace their texts of step 0288. The rows there are, filed at once.

DELETE FROM GOODSLINE L
 WHERE NOT EXISTS(SELECT 1 FROM BILLDETAIL D WHERE D.ID_ = L.BILLDETAIL_ID AND D.GOODS_ID = L.GOODS_ID);
DELETE FROM GOODSLINE_NEW;
INSERT INTO GOODSLINE (BILLDETAIL_ID, GOODS_ID)
  SELECT D.ID_, D.GOODS_ID FROM BILLDETAIL D
   WHERE D.GOODS_ID IS NOT NULL AND NOT EXISTS(SELECT 1 FROM GOODSLINE L WHERE L.BILLDETAIL_ID = D.ID_);

SET TERM ^ ;

CREATE OR ALTER TRIGGER BILLDETAIL_GOODSLINE FOR BILLDETAIL ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 70 AS
BEGIN
  IF (UPDATING) THEN
    IF (NEW.GOODS_ID IS NOT DISTINCT FROM OLD.GOODS_ID AND NEW.ID_ = OLD.ID_) THEN EXIT;
  -- the line leaves its goods, waiting or filed
  IF (NOT INSERTING AND OLD.GOODS_ID IS NOT NULL) THEN
  BEGIN
    DELETE FROM GOODSLINE_NEW WHERE GOODS_ID = OLD.GOODS_ID AND BILLDETAIL_ID = OLD.ID_;
    DELETE FROM GOODSLINE WHERE BILLDETAIL_ID = OLD.ID_;
  END
  IF (DELETING) THEN EXIT;
  IF (NEW.GOODS_ID IS NULL) THEN EXIT;
  IF (NOT EXISTS(SELECT 1 FROM GOODS WHERE ID_ = NEW.GOODS_ID)) THEN
    EXCEPTION E_BILLLINE '单据明细中的商品不存在（商品ID ' || NEW.GOODS_ID || '）！';
  INSERT INTO GOODSLINE_NEW (BILLDETAIL_ID, GOODS_ID) VALUES (NEW.ID_, NEW.GOODS_ID);
END^

-- Files the waiting lines. A row is taken by deleting it; a row another transaction is deleting
-- (its line is being changed or deleted) is left to that transaction. FILED: the rows filed.
CREATE OR ALTER PROCEDURE P_FILE_GOODSLINES
RETURNS (FILED INTEGER)
AS
DECLARE VARIABLE LINE BIGINT;
DECLARE VARIABLE G BIGINT;
BEGIN
  FILED = 0;
  FOR SELECT BILLDETAIL_ID, GOODS_ID FROM GOODSLINE_NEW INTO :LINE, :G
  DO BEGIN
    DELETE FROM GOODSLINE_NEW WHERE GOODS_ID = :G AND BILLDETAIL_ID = :LINE;
    IF (ROW_COUNT > 0) THEN
    BEGIN
      UPDATE OR INSERT INTO GOODSLINE (BILLDETAIL_ID, GOODS_ID) VALUES (:LINE, :G) MATCHING (BILLDETAIL_ID);
      FILED = FILED + 1;
    END
    WHEN GDSCODE LOCK_CONFLICT, GDSCODE UPDATE_CONFLICT, GDSCODE DEADLOCK DO
      LINE = NULL;
  END
  SUSPEND;
END^

SET TERM ; ^
