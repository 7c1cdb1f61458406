-- The brisk and slow-selling lists ask two figures of every goods they list: the stock before the
-- period and the purchases in it. Each goods' purchases are read from the trade lines by the goods'
-- own index instead of through the period's purchase bills, and its stock movements before the
-- period are read goods first, then their bills (the outer join fixes that order whatever the
-- statistics of the indexes say), instead of through every bill dated before the period. Same
-- figures as step 0221. The slow-selling list's goods without business are told apart from those
-- with by the call's rows of each goods, not by a walk through all of them.

CREATE INDEX IX_TMP_REPORTROWS_OBJ ON TMP_REPORTROWS (CALLID, OBJ);

SET TERM ^ ;

-- The base quantity of a goods in the shop's storehouses (or one storehouse) before ADATE: the
-- opening stock and the movements of bills dated earlier.
CREATE OR ALTER FUNCTION F_REPORT_STOCKBEFORE (AGOODSID BIGINT, ASTOREHOUSEID BIGINT, ASHOPID BIGINT, ADATE TIMESTAMP)
RETURNS NUMERIC(18,4)
AS
DECLARE VARIABLE OPENING NUMERIC(18,4);
DECLARE VARIABLE MOVED NUMERIC(18,4);
BEGIN
  IF (ASTOREHOUSEID <= 0) THEN ASTOREHOUSEID = NULL;
  SELECT SUM(S.INIQTY) FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID
   WHERE S.GOODSID = :AGOODSID AND (:ASTOREHOUSEID IS NULL OR S.STOREHOUSE_ID = :ASTOREHOUSEID)
     AND (:ASHOPID IS NULL OR COALESCE(H.SHOP_ID, 2) = :ASHOPID)
    INTO :OPENING;
  MOVED = 0;
  IF (ADATE IS NOT NULL) THEN
    SELECT SUM(IO.QTY) FROM STOCKIO IO LEFT JOIN BILL B ON B.ID_ = IO.BILL_ID
     WHERE IO.GOODS_ID = :AGOODSID AND (:ASTOREHOUSEID IS NULL OR IO.STOREHOUSE_ID = :ASTOREHOUSEID)
       AND B.BILLDATE < :ADATE AND (:ASHOPID IS NULL OR COALESCE(B.SRCSHOP_ID, 2) = :ASHOPID)
      INTO :MOVED;
  RETURN COALESCE(OPENING, 0) + COALESCE(MOVED, 0);
END^

-- The net base quantity of a goods bought (purchases less purchase returns) in the period: its
-- posted purchase-side trade lines, each with its red-word sign.
CREATE OR ALTER FUNCTION F_REPORT_PURCHASED (AGOODSID BIGINT, ASTOREHOUSEID BIGINT, ASHOPID BIGINT,
                                            STARTDATE TIMESTAMP, ENDDATE TIMESTAMP)
RETURNS NUMERIC(18,4)
AS
DECLARE VARIABLE Q NUMERIC(18,4);
DECLARE VARIABLE LASTDAY TIMESTAMP;
BEGIN
  IF (ASTOREHOUSEID <= 0) THEN ASTOREHOUSEID = NULL;
  IF (STARTDATE IS NULL) THEN STARTDATE = TIMESTAMP '1900-01-01 00:00:00';
  LASTDAY = IIF(ENDDATE IS NULL, TIMESTAMP '9999-12-31 00:00:00',
                DATEADD(1 DAY TO CAST(CAST(ENDDATE AS DATE) AS TIMESTAMP)));
  SELECT SUM(L.SIGN * IIF(L.BILLTYPE_ID = 107, -1, 1) * L.LINEQTY * L.GOODSRATE)
    FROM TRADELINE L
   WHERE L.BASEGOODSID = :AGOODSID AND L.BILLTYPE_ID IN (41, 107) AND L.RAWSTATUS IN (1, 2)
     AND L.BILLDATE >= :STARTDATE AND L.BILLDATE < :LASTDAY
     AND (:ASHOPID IS NULL OR L.SHOP_ID = :ASHOPID)
     AND (:ASTOREHOUSEID IS NULL OR L.STOREHOUSE_ID = :ASTOREHOUSEID)
    INTO :Q;
  RETURN COALESCE(Q, 0);
END^

SET TERM ; ^
