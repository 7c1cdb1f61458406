-- Whether an unposted bill (a draft, BILLSTATUS 0, or a held retail bill, 3) holds a line of a base
-- goods: asked before a goods' units, serial numbers or costing change. It read every line of the
-- goods to find one, so it took as long as the goods' history. Now it reads the lines of the
-- unposted bills, which the index IX_BILL_UNPOSTED finds: its key is 1 on an unposted bill and NULL
-- on every other, so no statement but the one naming that expression takes it, and a posted bill's
-- entry sits with the NULLs. P_GOODS_LEDGER_REASON otherwise as in step 0288.

CREATE INDEX IX_BILL_UNPOSTED ON BILL COMPUTED BY (IIF(BILLSTATUS IN (0, 3), 1, NULL));

SET TERM ^ ;

CREATE OR ALTER FUNCTION F_BASEGOODS_UNPOSTED (ABASEGOODSID BIGINT)
RETURNS SMALLINT
AS
BEGIN
  RETURN IIF(EXISTS(SELECT 1 FROM BILL B JOIN BILLDETAIL D ON D.BILL_ID = B.ID_ JOIN GOODS U ON U.ID_ = D.GOODS_ID
                     WHERE IIF(B.BILLSTATUS IN (0, 3), 1, NULL) = 1
                       AND (U.BASEGOODSID = :ABASEGOODSID OR U.ID_ = :ABASEGOODSID)
                     PLAN JOIN (B INDEX (IX_BILL_UNPOSTED), D INDEX (FK_BILLDETAIL_BILL_ID), U INDEX (PK_GOODS))),
             1, 0);
END^

CREATE OR ALTER PROCEDURE P_GOODS_LEDGER_REASON (AGOODSID BIGINT, AWHAT VARCHAR(100))
RETURNS (AFOUND SMALLINT, ASEQUENCEMANAGE SMALLINT, ACOSTECC SMALLINT, AMESSAGE VARCHAR(400))
AS
DECLARE VARIABLE BID BIGINT;
DECLARE VARIABLE GNAME VARCHAR(120);
BEGIN
  AFOUND = 0;
  AMESSAGE = '';
  SELECT B.ID_, COALESCE(B.SEQUENCEMANAGE, 0), COALESCE(B.COSTECC, 2), '商品“' || COALESCE(B.NAME_, '') || '”'
    FROM GOODS G JOIN GOODS B ON B.ID_ = COALESCE(G.BASEGOODSID, G.ID_)
   WHERE G.ID_ = :AGOODSID INTO :BID, :ASEQUENCEMANAGE, :ACOSTECC, :GNAME;
  IF (BID IS NOT NULL) THEN
  BEGIN
    AFOUND = 1;
    IF (EXISTS(SELECT 1 FROM STOCK WHERE GOODSID = :BID AND COALESCE(QTY, 0) <> 0)) THEN
      AMESSAGE = GNAME || '还有库存，不能更改' || AWHAT || '！';
    ELSE IF (EXISTS(SELECT 1 FROM STOCK_BATCH WHERE GOODSID = :BID AND QTY <> 0)) THEN
      AMESSAGE = GNAME || '还有库存批次，不能更改' || AWHAT || '！';
    ELSE IF (EXISTS(SELECT 1 FROM SEQUENCESTOCK WHERE GOODSID = :BID)) THEN
      AMESSAGE = GNAME || '还有序列号库存，不能更改' || AWHAT || '！';
    ELSE IF (F_BASEGOODS_UNPOSTED(:BID) = 1) THEN
      AMESSAGE = GNAME || '已用在未审核的单据中，不能更改' || AWHAT || '！';
  END
  SUSPEND;
END^

SET TERM ; ^
