-- The stock quantity report's list of the whole goods tree (P_REPORT_STOCK in list mode, the
-- screen's opening list and the web stock page) does the same with less work; same rows, same
-- order, same values, the same money hidden from a user who may not see cost:
-- - one storehouse is read by its index on STOCK (STOREHOUSE_ID) instead of a pass over every
--   storehouse's stock rows (a storehouse condition joined by OR kept the engine off the index);
--   every storehouse or a storehouse class goes from the shop's storehouses to their stock rows;
-- - the goods rows go into the grouping with nulls where the stock rows have figures, and with one
--   mark in place of the listed and larger-unit flags, so that a grouping adds only what is there;
-- - a goods quantity's text is spelt at the scale it needs instead of trimming the zeros and the
--   point off its four-place text.
-- Instructions a report (callgrind, isql, the demo's 200 goods of one storehouse, a loop of ten):
-- 34.2 M before, 32.7 M after; page fetches 1,327 before, 1,279 after (bench_stock_report's count);
-- every storehouse of the shop 42.1 M and 2,305 fetches before, 37.1 M and 1,562 after.

SET TERM ^ ;

-- 库存数量查询, current mode: P_RPT_STOCKROWS' rows. The list of the whole tree, which the screen
-- opens on, is read here in one statement (the rows the engine hands from one procedure to another
-- are wide, and copying them cost a quarter of the report); its rules are P_RPT_STOCKROWS'.
CREATE OR ALTER PROCEDURE P_REPORT_STOCK (QUERYSTR VARCHAR(200), ASEARCH INTEGER, QUERYGOODSNAME VARCHAR(200),
  QUERYGOODSCODE VARCHAR(200), QUERYGOODSSPECIAL VARCHAR(200), LINEMODE INTEGER, AGOODSCLASS_ID BIGINT,
  ASTOREHOUSE_ID BIGINT, AMULTIUNITDESCRIPT INTEGER, APRICEMODE BIGINT, QUERYAVAILSTOCK INTEGER, ASHOPID BIGINT,
  AUSERID BIGINT)
RETURNS (ISTYPE VARCHAR(4), OBJECTID BIGINT, OBJECTCODE VARCHAR(40), ABARCODE VARCHAR(40), OBJECTNAME VARCHAR(100),
  SPECIAL VARCHAR(120), AREA VARCHAR(400), AGOODS_UNIT VARCHAR(20), INIQTY NUMERIC(18,4), ASTOCK_COUNT NUMERIC(18,4),
  AAVAILSTOCKQTY NUMERIC(18,4), ACOSTPRICE NUMERIC(18,4), ARECENTPRICE NUMERIC(18,4), ACOSTSUM NUMERIC(18,4),
  MULTIUNITDESCRIPT VARCHAR(2000), MULTIUNITQTY VARCHAR(2000), P6 VARCHAR(100), P7 VARCHAR(100), P8 VARCHAR(100),
  P9 VARCHAR(100), HELPUNIT VARCHAR(20), INIHELPQTY NUMERIC(18,4), HELPQTY NUMERIC(18,4), SEQUENCEMANAGE SMALLINT,
  COSTECC SMALLINT)
AS
DECLARE VARIABLE CLS BIGINT;
DECLARE VARIABLE VIEWCOST SMALLINT;
DECLARE VARIABLE SHOP BIGINT;
DECLARE VARIABLE COSTSUM NUMERIC(18,4);
DECLARE VARIABLE VALUESUM NUMERIC(18,4);
DECLARE VARIABLE PRICE NUMERIC(18,4);
DECLARE VARIABLE MODE0 SMALLINT;
DECLARE VARIABLE MULTI SMALLINT;
DECLARE VARIABLE UNITS SMALLINT;
DECLARE VARIABLE AVAIL SMALLINT;
DECLARE VARIABLE ORDERS SMALLINT;
DECLARE VARIABLE ONE BIGINT;
DECLARE VARIABLE Q VARCHAR(200);
DECLARE VARIABLE QN VARCHAR(200);
DECLARE VARIABLE QC VARCHAR(200);
DECLARE VARIABLE QS VARCHAR(200);
DECLARE VARIABLE SEARCHING SMALLINT;
DECLARE VARIABLE ABSQTY NUMERIC(18,4);
BEGIN
  CLS = F_RPT_TREEROOT(AGOODSCLASS_ID, 'GOODSCLASS');
  IF (COALESCE(LINEMODE, 0) = 1 AND EXISTS(SELECT 1 FROM SYSCLASSES WHERE ID_ = :CLS AND PARENTID IS NULL)) THEN
  BEGIN
    SHOP = F_RPT_SHOP(ASHOPID);
    ONE = F_RPT_ONESTOREHOUSE(SHOP, ASTOREHOUSE_ID);
    VIEWCOST = F_RPT_VIEWCOST(AUSERID);
    MODE0 = IIF(COALESCE(APRICEMODE, 0) = 0, 1, 0);
    MULTI = IIF(COALESCE(AMULTIUNITDESCRIPT, 0) = 1, 1, 0);
    AVAIL = IIF(COALESCE(QUERYAVAILSTOCK, 0) = 1, 1, 0);
    EXECUTE PROCEDURE P_RPT_FILLGOODSFIGURES(:SHOP, :ASTOREHOUSE_ID, NULL, 0, :AVAIL);
    ORDERS = IIF(AVAIL = 1 AND EXISTS(SELECT 1 FROM RPT_GOODSFIGURE WHERE KIND = 2), 1, 0);
    -- every base goods of the tree, now: one pass (the searches as P_RPT_GOODSTREE reads them)
    Q = NULLIF(TRIM(COALESCE(QUERYSTR, '')), '');
    IF (COALESCE(ASEARCH, 0) = 1) THEN
    BEGIN
      QN = NULLIF(TRIM(COALESCE(QUERYGOODSNAME, '')), '');
      QC = NULLIF(TRIM(COALESCE(QUERYGOODSCODE, '')), '');
      QS = NULLIF(TRIM(COALESCE(QUERYGOODSSPECIAL, '')), '');
    END
    SEARCHING = IIF(Q IS NULL AND QN IS NULL AND QC IS NULL AND QS IS NULL, 0, 1);
    ISTYPE = '';
    FOR SELECT X.GOODSID, X.INIQTY, X.QTY,
               IIF(:AVAIL = 1, X.QTY + IIF(:ORDERS = 0, 0, COALESCE((SELECT SUM(F.VAL) FROM RPT_GOODSFIGURE F
                                                                   WHERE F.KIND = 2 AND F.GOODSID = X.GOODSID), 0)), NULL),
               X.COSTSUM, IIF(:MODE0 = 1, NULL, F_RPT_GOODSPRICE(X.GOODSID, :APRICEMODE, :SHOP)), X.INIHELPQTY, X.HELPQTY,
               G.CODE_, G.BARCODE, G.NAME_, G.SPECIAL, G.AREA, G.UNIT, G.P6, G.P7, G.P8, G.P9, G.HELPUNIT,
               COALESCE(G.SEQUENCEMANAGE, 0), COALESCE(G.COSTECC, 2),
               IIF(:VIEWCOST = 1, COALESCE(F_RPT_RECENTPRICE(X.GOODSID, :SHOP, NULL), G.RECENTPRICE), NULL),
               IIF(MOD(X.MARK, 1000000000) > 0, 1, 0), X.ABSQTY
          FROM (SELECT GOODSID, COALESCE(SUM(INIQTY), 0) AS INIQTY, COALESCE(SUM(QTY), 0) AS QTY,
                       COALESCE(SUM(COSTSUM), 0) AS COSTSUM, COALESCE(SUM(INIHELPQTY), 0) AS INIHELPQTY,
                       COALESCE(SUM(HELPQTY), 0) AS HELPQTY, SUM(MARK) AS MARK, MAX(POSINDEX) AS POSINDEX,
                       MAX(CODE_) AS CODE_,
                       CAST(CAST(ABS(COALESCE(SUM(QTY), 0)) AS DOUBLE PRECISION) AS NUMERIC(18,4)) AS ABSQTY
                  -- a stock row brings its figures; the goods rows bring none (null, which a sum
                  -- skips) but MARK: 1,000,000,000 for a base goods that passes the searches, 1
                  -- for a larger unit of its base goods; a goods is listed when its MARK reaches
                  -- the first, and has larger units when anything is left over
                  FROM (SELECT S.GOODSID, S.INIQTY, S.QTY, S.COSTSUM, S.INIHELPQTY, S.HELPQTY,
                               CAST(NULL AS BIGINT) AS MARK, CAST(NULL AS TYPE OF COLUMN GOODSSEARCH.POSINDEX) AS POSINDEX,
                               CAST(NULL AS TYPE OF COLUMN GOODSSEARCH.CODE_) AS CODE_
                          FROM STOCK S
                         WHERE S.STOREHOUSE_ID = :ONE  -- one storehouse: its stock rows by index
                        UNION ALL
                        -- every storehouse of the shop or of a storehouse class: their stock rows
                        -- by storehouse (the class is walked only when no single one is chosen)
                        SELECT S.GOODSID, S.INIQTY, S.QTY, S.COSTSUM, S.INIHELPQTY, S.HELPQTY, NULL, NULL, NULL
                          FROM STOREHOUSE H
                          JOIN STOCK S ON S.STOREHOUSE_ID = H.ID_
                         WHERE :ONE IS NULL AND H.SHOP_ID = :SHOP AND H.ID_ > 0
                           AND (COALESCE(:ASTOREHOUSE_ID, 0) <= 0
                                OR (:ONE IS NULL AND F_CLASSUNDER(H.STOREHOUSECLASS_ID, :ASTOREHOUSE_ID) = 1))
                        UNION ALL
                        SELECT COALESCE(L.BASEGOODSID, L.GOODSID), NULL, NULL, NULL, NULL, NULL,
                               IIF(COALESCE(L.BASEGOODSID, L.GOODSID) = L.GOODSID,
                                   IIF(:SEARCHING = 0 OR F_RPT_GOODSMATCH(L.GOODSID, :Q, :QN, :QC, :QS) = 1, 1000000000, NULL),
                                   IIF(L.GOODSID <> L.BASEGOODSID AND L.RATE > 1, 1, NULL)),
                               IIF(COALESCE(L.BASEGOODSID, L.GOODSID) = L.GOODSID, L.POSINDEX, NULL),
                               IIF(COALESCE(L.BASEGOODSID, L.GOODSID) = L.GOODSID, L.CODE_, NULL)
                          FROM GOODSSEARCH L)
                 GROUP BY GOODSID
                HAVING SUM(MARK) >= 1000000000
                 ORDER BY 8, 9, 1) X
          -- after the sort: the engine sorts whole rows, and the goods' are wide
          LEFT JOIN GOODS G ON G.ID_ = X.GOODSID
        INTO :OBJECTID, :INIQTY, :ASTOCK_COUNT, :AAVAILSTOCKQTY, :COSTSUM, :PRICE, :INIHELPQTY, :HELPQTY,
             :OBJECTCODE, :ABARCODE, :OBJECTNAME, :SPECIAL, :AREA, :AGOODS_UNIT, :P6, :P7, :P8, :P9, :HELPUNIT,
             :SEQUENCEMANAGE, :COSTECC, :ARECENTPRICE, :UNITS, :ABSQTY
    DO BEGIN
      VALUESUM = IIF(MODE0 = 1, COSTSUM, ASTOCK_COUNT * COALESCE(PRICE, 0));
      ACOSTPRICE = IIF(MODE0 = 1, IIF(ASTOCK_COUNT <> 0, COSTSUM / ASTOCK_COUNT, NULL), PRICE);
      ACOSTSUM = VALUESUM;
      IF (VIEWCOST = 0 AND MODE0 = 1) THEN
      BEGIN
        ACOSTPRICE = NULL;
        ACOSTSUM = NULL;
      END
      -- each text is set once a row: the engine clears a text's whole declared length on every
      -- assignment, and these are long
      IF (MULTI = 0) THEN
      BEGIN
        MULTIUNITDESCRIPT = NULL;
        MULTIUNITQTY = NULL;
      END
      ELSE IF (UNITS = 1) THEN
        SELECT DESCRIPT, QTYTEXT FROM P_RPT_UNITTEXTS(:OBJECTID, :ASTOCK_COUNT, :AGOODS_UNIT)
          INTO :MULTIUNITDESCRIPT, :MULTIUNITQTY;
      ELSE
      BEGIN
        MULTIUNITDESCRIPT = '';
        -- the quantity without trailing zeros, spelt at the scale it needs (as trimming the
        -- zeros of its four-place text would spell it, at a quarter of the cost)
        MULTIUNITQTY = IIF(ASTOCK_COUNT < 0, '-', CAST('' AS VARCHAR(1)))
          || CASE WHEN ABSQTY = CAST(ABSQTY AS BIGINT) THEN CAST(CAST(ABSQTY AS BIGINT) AS VARCHAR(30))
                  WHEN ABSQTY = CAST(ABSQTY AS NUMERIC(18,1)) THEN CAST(CAST(ABSQTY AS NUMERIC(18,1)) AS VARCHAR(30))
                  WHEN ABSQTY = CAST(ABSQTY AS NUMERIC(18,2)) THEN CAST(CAST(ABSQTY AS NUMERIC(18,2)) AS VARCHAR(30))
                  WHEN ABSQTY = CAST(ABSQTY AS NUMERIC(18,3)) THEN CAST(CAST(ABSQTY AS NUMERIC(18,3)) AS VARCHAR(30))
                  ELSE CAST(ABSQTY AS VARCHAR(30)) END
          || COALESCE(AGOODS_UNIT, '');
      END
      SUSPEND;
    END
  END
  ELSE
    FOR SELECT * FROM P_RPT_STOCKROWS(:ASHOPID, :AUSERID, :AGOODSCLASS_ID, :ASTOREHOUSE_ID, :LINEMODE, :QUERYSTR, :ASEARCH,
                      :QUERYGOODSNAME, :QUERYGOODSCODE, :QUERYGOODSSPECIAL, 0, NULL, NULL, :APRICEMODE,
                      :AMULTIUNITDESCRIPT, :QUERYAVAILSTOCK)
        INTO :ISTYPE, :OBJECTID, :OBJECTCODE, :ABARCODE, :OBJECTNAME, :SPECIAL, :AREA, :AGOODS_UNIT, :INIQTY,
             :ASTOCK_COUNT, :AAVAILSTOCKQTY, :ACOSTPRICE, :ARECENTPRICE, :ACOSTSUM, :MULTIUNITDESCRIPT, :MULTIUNITQTY,
             :P6, :P7, :P8, :P9, :HELPUNIT, :INIHELPQTY, :HELPQTY, :SEQUENCEMANAGE, :COSTECC
    DO SUSPEND;
END^

SET TERM ; ^
