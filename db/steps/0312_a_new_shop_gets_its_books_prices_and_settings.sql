-- A shop has what a shop needs from the moment it exists (docs/posting.md, "A shop's books"):
-- P_SHOP_SETUP gives a shop, from the main shop 2, what it lacks of
--   its chart of accounts: every code of the main shop's chart, with its name, direction, kind and
--     level, under the shop's own account of the parent's code, with new ids and no balances;
--   its price lists and discount lists: the main shop's price (GOODSPRICES) and rate (GOODSDISCS)
--     of each goods and list, as a start the shop then changes;
--   its configuration: the main shop's value of each key (SYSCONFIG), so that its books start in
--     the main shop's period and its switches are the main shop's until it changes them.
-- A record of no shop (NULL or 0) is the main shop's. The bill types and their numbering, the payment
-- types and the storehouses, departments and tills are not copied: bill types and payment types
-- serve every shop (a bill's number is unique in the account set; a payment books on the account of
-- its account's code in the bill's shop), and a shop's storehouses, departments and tills are its own,
-- made for it. What a shop has already is kept as it is; the routine adds only what it lacks, so it
-- may run again.
-- A trigger runs it for every shop inserted, by whatever writes the row; this step runs it for every
-- shop there is.

SET TERM ^ ;

CREATE OR ALTER PROCEDURE P_SHOP_SETUP (ASHOPID BIGINT)
AS
DECLARE VARIABLE ACCID BIGINT;
DECLARE VARIABLE ACODE VARCHAR(200);
DECLARE VARIABLE ANAME VARCHAR(100);
DECLARE VARIABLE APY VARCHAR(40);
DECLARE VARIABLE ADIRECTION SMALLINT;
DECLARE VARIABLE ASYS SMALLINT;
DECLARE VARIABLE ALVL INTEGER;
DECLARE VARIABLE APARENTCODE VARCHAR(200);
DECLARE VARIABLE APARENTID BIGINT;
DECLARE VARIABLE KNAME VARCHAR(100);
DECLARE VARIABLE KVALUE VARCHAR(100);
DECLARE VARIABLE KTYPE INTEGER;
BEGIN
  IF (ASHOPID IS NULL OR ASHOPID = 0 OR ASHOPID = 2) THEN EXIT;

  -- The chart: parents before their children, so that a child finds the shop's own parent.
  FOR WITH RECURSIVE TREE (ID_, DEPTH) AS (
        SELECT A.ID_, 0 FROM ACCOUNT A
         WHERE COALESCE(NULLIF(A.SHOP_ID, 0), 2) = 2
           AND NOT EXISTS (SELECT 1 FROM ACCOUNT P WHERE P.ID_ = A.PARENT_ID AND COALESCE(NULLIF(P.SHOP_ID, 0), 2) = 2)
        UNION ALL
        SELECT C.ID_, TREE.DEPTH + 1 FROM ACCOUNT C JOIN TREE ON C.PARENT_ID = TREE.ID_
         WHERE COALESCE(NULLIF(C.SHOP_ID, 0), 2) = 2)
      SELECT A.CODE_, A.NAME_, A.PY_, A.DIRECTION, A.ISSYSACCOUNT, A.LVL, P.CODE_
        FROM TREE JOIN ACCOUNT A ON A.ID_ = TREE.ID_
        LEFT JOIN ACCOUNT P ON P.ID_ = A.PARENT_ID AND COALESCE(NULLIF(P.SHOP_ID, 0), 2) = 2
       ORDER BY TREE.DEPTH, A.CODE_
      INTO :ACODE, :ANAME, :APY, :ADIRECTION, :ASYS, :ALVL, :APARENTCODE
  DO BEGIN
    IF (NOT EXISTS (SELECT 1 FROM ACCOUNT WHERE CODE_ = :ACODE AND SHOP_ID = :ASHOPID)) THEN
    BEGIN
      APARENTID = NULL;
      IF (APARENTCODE IS NOT NULL) THEN
        SELECT FIRST 1 ID_ FROM ACCOUNT WHERE CODE_ = :APARENTCODE AND SHOP_ID = :ASHOPID ORDER BY ID_ + 0
          INTO :APARENTID;
      ACCID = GEN_ID(GEN_KESTREL_ID, 1);
      INSERT INTO ACCOUNT (ID_, CD_, MD_, NAME_, PY_, CODE_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN,
                           DEBIT, CREDIT, TOTALSUM, TOTALREMAIN, DIRECTION, ISSYSACCOUNT, LVL)
      VALUES (:ACCID, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, :ANAME, :APY, :ACODE, :ASHOPID, :APARENTID, 0, 0, 0,
              0, 0, 0, 0, :ADIRECTION, :ASYS, :ALVL);
    END
  END

  -- The price and discount lists.
  INSERT INTO GOODSPRICES (ID_, CD_, MD_, GOODSID, PRICEID, PRICE, SHOPID)
    SELECT GEN_ID(GEN_KESTREL_ID, 1), CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, M.GOODSID, M.PRICEID, M.PRICE, :ASHOPID
      FROM GOODSPRICES M
     WHERE COALESCE(NULLIF(M.SHOPID, 0), 2) = 2
       AND M.ID_ = (SELECT MIN(D.ID_) FROM GOODSPRICES D WHERE D.GOODSID = M.GOODSID AND D.PRICEID = M.PRICEID
                     AND COALESCE(NULLIF(D.SHOPID, 0), 2) = 2)
       AND NOT EXISTS (SELECT 1 FROM GOODSPRICES S WHERE S.GOODSID = M.GOODSID AND S.PRICEID = M.PRICEID AND S.SHOPID = :ASHOPID);
  INSERT INTO GOODSDISCS (ID_, CD_, MD_, GOODSID, DISCID, DISCRATE, SHOPID)
    SELECT GEN_ID(GEN_KESTREL_ID, 1), CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, M.GOODSID, M.DISCID, M.DISCRATE, :ASHOPID
      FROM GOODSDISCS M
     WHERE COALESCE(NULLIF(M.SHOPID, 0), 2) = 2
       AND M.ID_ = (SELECT MIN(D.ID_) FROM GOODSDISCS D WHERE D.GOODSID = M.GOODSID AND D.DISCID = M.DISCID
                     AND COALESCE(NULLIF(D.SHOPID, 0), 2) = 2)
       AND NOT EXISTS (SELECT 1 FROM GOODSDISCS S WHERE S.GOODSID = M.GOODSID AND S.DISCID = M.DISCID AND S.SHOPID = :ASHOPID);

  -- The configuration: each key once, the main shop's own row before one of no shop.
  FOR SELECT NAME_, CURVALUE, COALESCE(CONFIGTYPE, 0) FROM SYSCONFIG
       WHERE COALESCE(NULLIF(SHOPID, 0), 2) = 2 AND NAME_ IS NOT NULL
       ORDER BY IIF(SHOPID = 2, 0, 1), ID_
      INTO :KNAME, :KVALUE, :KTYPE
  DO
    IF (NOT EXISTS (SELECT 1 FROM SYSCONFIG WHERE SHOPID = :ASHOPID AND UPPER(NAME_) = UPPER(:KNAME)
                     AND COALESCE(CONFIGTYPE, 0) = :KTYPE)) THEN
      INSERT INTO SYSCONFIG (ID_, CD_, MD_, NAME_, CURVALUE, SHOPID, CONFIGTYPE)
      VALUES (GEN_ID(GEN_KESTREL_ID, 1), CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, :KNAME, :KVALUE, :ASHOPID, :KTYPE);
END^

CREATE OR ALTER TRIGGER SHOP_SETUP FOR SHOP ACTIVE AFTER INSERT POSITION 0
AS
BEGIN
  EXECUTE PROCEDURE P_SHOP_SETUP(NEW.ID_);
END^

EXECUTE BLOCK
AS
DECLARE VARIABLE S BIGINT;
BEGIN
  FOR SELECT ID_ FROM SHOP ORDER BY ID_ INTO :S DO
    EXECUTE PROCEDURE P_SHOP_SETUP(:S);
END^

SET TERM ; ^
