-- A line that is changed or deleted, or whose bill changes, while the filing takes its waiting row:
-- the save's statement waits for the filing and, once the filing has committed, finds the row gone;
-- the engine then refused the save ("cannot update erased record"). The triggers now take a waiting
-- row with the filing's tolerance: a row another transaction took is left to it (the filing files
-- it, and the filed row is taken next), and any other error stands. BILLDETAIL_GOODSLINE and
-- BILL_GOODSLINE replace their texts of step 0293; P_TAKE_WAITING_GOODSLINE is new.

SET TERM ^ ;

-- Takes the line's waiting row under the goods, if it is there: one the filing took meanwhile is
-- gone when this transaction gets to it (it waited for the filing), and is left to the filing.
CREATE OR ALTER PROCEDURE P_TAKE_WAITING_GOODSLINE (ALINE BIGINT, AGOODS BIGINT)
AS
BEGIN
  DELETE FROM GOODSLINE_NEW WHERE GOODS_ID = :AGOODS AND BILLDETAIL_ID = :ALINE;
  WHEN ANY DO
    IF (EXISTS(SELECT 1 FROM GOODSLINE_NEW WHERE GOODS_ID = :AGOODS AND BILLDETAIL_ID = :ALINE)) THEN EXCEPTION;
END^

-- As in step 0293; the waiting row taken with the filing's tolerance.
CREATE OR ALTER TRIGGER BILLDETAIL_GOODSLINE FOR BILLDETAIL ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 70 AS
BEGIN
  IF (UPDATING) THEN
    IF (NEW.GOODS_ID IS NOT DISTINCT FROM OLD.GOODS_ID AND NEW.ID_ = OLD.ID_ AND NEW.INOUT IS NOT DISTINCT FROM OLD.INOUT
        AND NEW.BILL_ID IS NOT DISTINCT FROM OLD.BILL_ID) THEN EXIT;
  -- the line leaves its goods (or what it was filed by), waiting or filed
  IF (NOT INSERTING AND OLD.GOODS_ID IS NOT NULL) THEN
  BEGIN
    EXECUTE PROCEDURE P_TAKE_WAITING_GOODSLINE(OLD.ID_, OLD.GOODS_ID);
    DELETE FROM GOODSLINE WHERE BILLDETAIL_ID = OLD.ID_;
  END
  IF (DELETING) THEN EXIT;
  IF (NEW.GOODS_ID IS NULL) THEN EXIT;
  IF (NOT EXISTS(SELECT 1 FROM GOODS WHERE ID_ = NEW.GOODS_ID)) THEN
    EXCEPTION E_BILLLINE '单据明细中的商品不存在（商品ID ' || NEW.GOODS_ID || '）！';
  INSERT INTO GOODSLINE_NEW (BILLDETAIL_ID, GOODS_ID) VALUES (NEW.ID_, NEW.GOODS_ID);
END^

-- As in step 0293; the waiting rows taken with the filing's tolerance.
CREATE OR ALTER TRIGGER BILL_GOODSLINE FOR BILL ACTIVE AFTER UPDATE POSITION 70 AS
DECLARE VARIABLE LINE BIGINT;
DECLARE VARIABLE G BIGINT;
BEGIN
  IF (NEW.BILLDATE IS NOT DISTINCT FROM OLD.BILLDATE AND NEW.PARTNER_ID IS NOT DISTINCT FROM OLD.PARTNER_ID
      AND NEW.BILLTYPE_ID IS NOT DISTINCT FROM OLD.BILLTYPE_ID) THEN EXIT;
  FOR SELECT ID_, GOODS_ID FROM BILLDETAIL WHERE BILL_ID = NEW.ID_ AND GOODS_ID IS NOT NULL INTO :LINE, :G
  DO BEGIN
    EXECUTE PROCEDURE P_TAKE_WAITING_GOODSLINE(:LINE, :G);
    DELETE FROM GOODSLINE WHERE BILLDETAIL_ID = :LINE;
    INSERT INTO GOODSLINE_NEW (BILLDETAIL_ID, GOODS_ID) VALUES (:LINE, :G);
  END
END^

SET TERM ; ^
