-- The book stock of a goods before a date is today's stock less what the bills dated from that date
-- on moved (opening-stock bills aside, which the opening stock holds), read through the lines of
-- those bills (P_GOODS_STOCKIO_FROM, step 0293): in time bounded by the later bills instead of the
-- goods' whole history. It is the opening stock plus what the earlier bills moved, as before: a stock
-- row holds its opening stock and every other movement of its goods and storehouse (posting writes
-- both, saving the opening stock adds it to both, a year close and a rebuild start both again).
-- P_GETPREGOODSSTOCK replaces its text of step 0286.

SET TERM ^ ;

CREATE OR ALTER PROCEDURE P_GETPREGOODSSTOCK (AGOODSID BIGINT, ASTOREHOUSEID BIGINT, ASHOPID BIGINT, ADATE TIMESTAMP)
RETURNS (QTY NUMERIC(18,4), COSTSUM NUMERIC(18,4), HELPQTY NUMERIC(18,4), COSTPRICE NUMERIC(18,4))
AS
DECLARE VARIABLE G BIGINT;
DECLARE VARIABLE SH BIGINT;
DECLARE VARIABLE SHOP BIGINT;
BEGIN
  SHOP = F_RPT_SHOP(ASHOPID);
  SH = IIF(COALESCE(ASTOREHOUSEID, 0) > 0, ASTOREHOUSEID, NULL);
  G = (SELECT COALESCE(BASEGOODSID, ID_) FROM GOODS WHERE ID_ = :AGOODSID);
  SELECT COALESCE(SUM(S.QTY), 0), COALESCE(SUM(S.COSTSUM), 0), COALESCE(SUM(S.HELPQTY), 0)
    FROM STOCK S JOIN STOREHOUSE H ON H.ID_ = S.STOREHOUSE_ID
   WHERE S.GOODSID = :G AND H.SHOP_ID = :SHOP AND (:SH IS NULL OR S.STOREHOUSE_ID = :SH)
    INTO :QTY, :COSTSUM, :HELPQTY;
  IF (ADATE IS NOT NULL) THEN
    SELECT :QTY - COALESCE(SUM(IO.QTY), 0), :COSTSUM - COALESCE(SUM(IO.COSTSUM), 0),
           :HELPQTY - COALESCE(SUM(IO.HELPQTY), 0)
      FROM P_GOODS_STOCKIO_FROM(:G, :ADATE) IO JOIN BILL B ON B.ID_ = IO.BILL_ID JOIN STOREHOUSE H ON H.ID_ = IO.STOREHOUSE_ID
     WHERE H.SHOP_ID = :SHOP AND (:SH IS NULL OR IO.STOREHOUSE_ID = :SH)
       AND B.BILLTYPE_ID <> 1667 AND B.BILLDATE >= :ADATE
      INTO :QTY, :COSTSUM, :HELPQTY;
  COSTPRICE = IIF(QTY <> 0, COSTSUM / QTY, NULL);
  SUSPEND;
END^

SET TERM ; ^
