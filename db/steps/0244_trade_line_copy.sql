-- The trade statistics read a narrow copy of the trade lines instead of the bill lines themselves:
-- a BILLDETAIL row is declared very wide (its remarks and texts), and unpacking the lines of a
-- month, with a sum of each line's stock movements, cost most of a statistic. TRADELINE
-- holds one row per goods line of a purchase (41), purchase return (107), sale (109), sale return
-- (110), retail (1670), retail return (1671) or sale-and-return (1672) bill: what the bill and the
-- line say (as V_TRADELINE_SOURCE below reads them) and, worked out from those by the table's own
-- trigger, the line's storehouse, direction, sign and kind (docs/reports.md). Triggers on BILL,
-- BILLDETAIL and STOCKIO (the next step) keep it equal to them.
CREATE TABLE TRADELINE (
  DETAILID BIGINT NOT NULL,
  BILLID BIGINT NOT NULL,
  BILLDATE TIMESTAMP NOT NULL,
  BILLTYPE_ID BIGINT NOT NULL,
  -- the bill's status as stored, and 1 when the bill is a red-word copy (SPECIAL_ID set)
  RAWSTATUS SMALLINT,
  REDWORD SMALLINT NOT NULL,
  SHOP_ID BIGINT NOT NULL,
  PARTNER_ID BIGINT,
  OPERATOR_ID BIGINT,
  BILLSTORE BIGINT,
  LINESTORE BIGINT,
  GOODS_ID BIGINT NOT NULL,
  BASEGOODSID BIGINT NOT NULL,
  GOODSRATE NUMERIC(18,4) NOT NULL,
  INOUT SMALLINT,
  LINEQTY NUMERIC(18,4) NOT NULL,
  BASEQTY NUMERIC(18,4) NOT NULL,
  LINESALE NUMERIC(18,4) NOT NULL,
  LINENET NUMERIC(18,4) NOT NULL,
  LINETAX NUMERIC(18,4) NOT NULL,
  LINEMONEY NUMERIC(18,4) NOT NULL,
  -- the cost the line's stock movements (STOCKIO) moved, signed as they are (+ in, - out)
  IOCOST NUMERIC(18,4) NOT NULL,
  -- worked out by TRADELINE_BIU: the line's storehouse, else the bill's; the direction as entered
  -- (INOUT, else the kind's); the red-word sign; the direction as reported; a line going back; the
  -- kind of line a statistic's flags choose
  STOREHOUSE_ID BIGINT,
  LINEDIR SMALLINT NOT NULL,
  SIGN SMALLINT NOT NULL,
  DIR SMALLINT NOT NULL,
  ISRETURN SMALLINT NOT NULL,
  LINEKIND SMALLINT NOT NULL,
  CONSTRAINT PK_TRADELINE PRIMARY KEY (DETAILID)
);
-- a period is read by its dates (the shop is one of the conditions on the rows); a bill's header
-- change reaches its lines by the bill
CREATE INDEX IX_TRADELINE_BILLDATE ON TRADELINE (BILLDATE);
CREATE INDEX IX_TRADELINE_BILLID ON TRADELINE (BILLID);

-- What TRADELINE holds of each goods line of a trade bill, read from the bill, the line and the
-- line's stock movements: its own columns but the ones TRADELINE_BIU works out.
CREATE VIEW V_TRADELINE_SOURCE (
  DETAILID, BILLID, BILLDATE, BILLTYPE_ID, RAWSTATUS, REDWORD, SHOP_ID, PARTNER_ID, OPERATOR_ID, BILLSTORE,
  LINESTORE, GOODS_ID, BASEGOODSID, GOODSRATE, INOUT, LINEQTY, BASEQTY, LINESALE, LINENET, LINETAX, LINEMONEY,
  IOCOST)
AS
SELECT D.ID_, B.ID_, B.BILLDATE, B.BILLTYPE_ID, B.BILLSTATUS, IIF(B.SPECIAL_ID IS NULL, 0, 1), COALESCE(B.SRCSHOP_ID, 2),
       B.PARTNER_ID, B.OPERATOR_ID, B.DESTSTOREHOUSE_ID,
       D.DESTSTOREHOUSE_ID, D.GOODS_ID, COALESCE(D.BASEGOODSID, D.GOODS_ID), COALESCE(D.GOODSRATE, 1), D.INOUT,
       COALESCE(D.QTY, 0), CAST(COALESCE(D.QTY, 0) * COALESCE(D.GOODSRATE, 1) AS NUMERIC(18,4)),
       CAST(COALESCE(D.QTY, 0) * COALESCE(D.PRICE, 0) AS NUMERIC(18,4)), COALESCE(D.TOTALMONEY, 0) - COALESCE(D.TAX, 0),
       COALESCE(D.TAX, 0), COALESCE(D.TOTALMONEY, 0),
       COALESCE((SELECT SUM(IO.COSTSUM) FROM STOCKIO IO WHERE IO.BILLDETAIL_ID = D.ID_), 0)
  FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID
 WHERE B.BILLTYPE_ID IN (41, 107, 109, 110, 1670, 1671, 1672) AND D.GOODS_ID IS NOT NULL;

SET TERM ^ ;

-- The rules of a trade line (docs/reports.md), worked out once per write of the row: the line's
-- storehouse, else the bill's; the direction as entered, INOUT, else the kind's (in on a purchase,
-- sale return and retail return, out on the others); a red-word copy (status 1 with SPECIAL_ID)
-- counts with SIGN -1 and keeps its original's direction in DIR; ISRETURN 1 on a line that goes
-- back (purchase side DIR -1, sale side DIR +1). LINEKIND: on the sale side 1 a sale (a sale or a
-- sale-and-return line going out), 2 a sale return (a sale return or a sale-and-return line coming
-- back), 3 a retail sale, 4 a retail return, 5 a line that no flag chooses (a sale coming back, a
-- sale return going out); on the purchase side 6 a purchase, 7 a purchase return.
CREATE OR ALTER TRIGGER TRADELINE_BIU FOR TRADELINE ACTIVE BEFORE INSERT OR UPDATE POSITION 0 AS
BEGIN
  NEW.STOREHOUSE_ID = COALESCE(NEW.LINESTORE, NEW.BILLSTORE);
  NEW.LINEDIR = COALESCE(NULLIF(NEW.INOUT, 0), IIF(NEW.BILLTYPE_ID IN (41, 110, 1671), 1, -1));
  NEW.SIGN = IIF(NEW.RAWSTATUS = 1 AND NEW.REDWORD = 1, -1, 1);
  NEW.DIR = NEW.LINEDIR * NEW.SIGN;
  NEW.ISRETURN = IIF(NEW.DIR = IIF(NEW.BILLTYPE_ID IN (41, 107), -1, 1), 1, 0);
  NEW.LINEKIND = CASE
                   WHEN NEW.BILLTYPE_ID = 41 THEN 6
                   WHEN NEW.BILLTYPE_ID = 107 THEN 7
                   WHEN NEW.BILLTYPE_ID = 1670 THEN 3
                   WHEN NEW.BILLTYPE_ID = 1671 THEN 4
                   WHEN NEW.ISRETURN = 0 AND NEW.BILLTYPE_ID IN (109, 1672) THEN 1
                   WHEN NEW.ISRETURN = 1 AND NEW.BILLTYPE_ID IN (110, 1672) THEN 2
                   ELSE 5
                 END;
END^

SET TERM ; ^
