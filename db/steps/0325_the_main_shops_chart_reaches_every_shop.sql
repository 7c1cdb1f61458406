-- The main shop's chart of accounts is every shop's (docs/posting.md, A shop's books): an account
-- added to the main shop 2's chart later reaches every other shop as shop setup gives it, and the
-- shops' accounts keep following it.
--   An account added to the main shop's chart (of no shop, 0 or 2): every other shop gets the
--     account of its code, under its own account of the parent's code (and first, of the accounts
--     above it, those it lacks), with new ids and no balances. A shop that has the code keeps its own.
--   An account of the main shop renamed: every other shop's account of its code that still bears
--     the main shop's old name takes the new one (a shop that named its account itself keeps its
--     name). Moved in the tree: each shop's account of its code moves under the shop's account of
--     the new parent's code. Given another code (the master-data service keeps a code as a key; by
--     SQL): each shop's account of the old code takes the new one where the shop lacks it. The
--     direction and the figures stay each shop's own.
--   An account of the main shop deleted: every other shop's account of its code goes with it, and
--     the deletion is refused while one of them holds money (a voucher line, a figure not 0, a
--     payment type booked on it) or has accounts below it, so that a shop's account with
--     movements is never deleted.
-- P_SHOP_CHART gives one shop the main shop's chart, or one code of it with the accounts above it,
-- where it lacks them (P_SHOP_ACCOUNT adds one); P_SHOP_SETUP (text of step 0312) calls it for the
-- whole chart. This step runs
-- it for every shop there is, for an account the main shop got after the shop was made.

SET TERM ^ ;

-- One account of the main shop's chart for a shop that lacks its code: its name, direction, kind and
-- level, under the shop's own account of the parent's code, a new id and no balances.
CREATE OR ALTER PROCEDURE P_SHOP_ACCOUNT (ASHOPID BIGINT, ACODE VARCHAR(200), ANAME VARCHAR(100), APY VARCHAR(40),
  ADIRECTION SMALLINT, ASYS SMALLINT, ALVL INTEGER, APARENTCODE VARCHAR(200))
AS
DECLARE VARIABLE APARENTID BIGINT;
BEGIN
  IF (EXISTS (SELECT 1 FROM ACCOUNT WHERE CODE_ = :ACODE AND SHOP_ID = :ASHOPID)) THEN EXIT;
  APARENTID = NULL;
  IF (APARENTCODE IS NOT NULL) THEN
    SELECT FIRST 1 ID_ FROM ACCOUNT WHERE CODE_ = :APARENTCODE AND SHOP_ID = :ASHOPID ORDER BY ID_ + 0
      INTO :APARENTID;
  INSERT INTO ACCOUNT (ID_, CD_, MD_, NAME_, PY_, CODE_, SHOP_ID, PARENT_ID, INIDEBIT, INICREDIT, INIREMAIN,
                       DEBIT, CREDIT, TOTALSUM, TOTALREMAIN, DIRECTION, ISSYSACCOUNT, LVL)
  VALUES (GEN_ID(GEN_KESTREL_ID, 1), CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, :ANAME, :APY, :ACODE, :ASHOPID, :APARENTID, 0, 0, 0,
          0, 0, 0, 0, :ADIRECTION, :ASYS, :ALVL);
END^

-- The main shop's chart for a shop, what it lacks of it: every account (ACODE null), parents before
-- their children so that a child finds the shop's own parent; or the account of one code, after the
-- accounts above it the shop lacks.
CREATE OR ALTER PROCEDURE P_SHOP_CHART (ASHOPID BIGINT, ACODE VARCHAR(200) = NULL)
AS
DECLARE VARIABLE CODE VARCHAR(200);
DECLARE VARIABLE ANAME VARCHAR(100);
DECLARE VARIABLE APY VARCHAR(40);
DECLARE VARIABLE ADIRECTION SMALLINT;
DECLARE VARIABLE ASYS SMALLINT;
DECLARE VARIABLE ALVL INTEGER;
DECLARE VARIABLE APARENTCODE VARCHAR(200);
BEGIN
  IF (ASHOPID IS NULL OR ASHOPID = 0 OR ASHOPID = 2) THEN EXIT;

  IF (ACODE IS NOT NULL) THEN
  BEGIN
    FOR SELECT FIRST 1 A.NAME_, A.PY_, A.DIRECTION, A.ISSYSACCOUNT, A.LVL, P.CODE_
          FROM ACCOUNT A LEFT JOIN ACCOUNT P ON P.ID_ = A.PARENT_ID AND COALESCE(NULLIF(P.SHOP_ID, 0), 2) = 2
         WHERE A.CODE_ = :ACODE AND COALESCE(NULLIF(A.SHOP_ID, 0), 2) = 2
         ORDER BY A.ID_
        INTO :ANAME, :APY, :ADIRECTION, :ASYS, :ALVL, :APARENTCODE
    DO BEGIN
      IF (APARENTCODE IS NOT NULL AND APARENTCODE <> ACODE
          AND NOT EXISTS (SELECT 1 FROM ACCOUNT WHERE CODE_ = :APARENTCODE AND SHOP_ID = :ASHOPID)) THEN
        EXECUTE PROCEDURE P_SHOP_CHART(:ASHOPID, :APARENTCODE);
      EXECUTE PROCEDURE P_SHOP_ACCOUNT(:ASHOPID, :ACODE, :ANAME, :APY, :ADIRECTION, :ASYS, :ALVL, :APARENTCODE);
    END
    EXIT;
  END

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
      INTO :CODE, :ANAME, :APY, :ADIRECTION, :ASYS, :ALVL, :APARENTCODE
  DO
    EXECUTE PROCEDURE P_SHOP_ACCOUNT(:ASHOPID, :CODE, :ANAME, :APY, :ADIRECTION, :ASYS, :ALVL, :APARENTCODE);
END^

-- As in step 0312; the chart through P_SHOP_CHART.
CREATE OR ALTER PROCEDURE P_SHOP_SETUP (ASHOPID BIGINT)
AS
DECLARE VARIABLE KNAME VARCHAR(100);
DECLARE VARIABLE KVALUE VARCHAR(100);
DECLARE VARIABLE KTYPE INTEGER;
BEGIN
  IF (ASHOPID IS NULL OR ASHOPID = 0 OR ASHOPID = 2) THEN EXIT;

  -- The chart.
  EXECUTE PROCEDURE P_SHOP_CHART(:ASHOPID, NULL);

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

-- An account added to the main shop's chart reaches every other shop.
CREATE OR ALTER TRIGGER ACCOUNT_CHART_ADDED FOR ACCOUNT ACTIVE AFTER INSERT POSITION 0
AS
DECLARE VARIABLE S BIGINT;
BEGIN
  IF (COALESCE(NULLIF(NEW.SHOP_ID, 0), 2) = 2 AND NEW.CODE_ IS NOT NULL) THEN
    FOR SELECT ID_ FROM SHOP WHERE ID_ <> 2 AND ID_ <> 0 ORDER BY ID_ INTO :S DO
      EXECUTE PROCEDURE P_SHOP_CHART(:S, NEW.CODE_);
END^

-- A main-shop account's code, name and place in the tree, as the other shops' accounts follow them.
CREATE OR ALTER TRIGGER ACCOUNT_CHART_CHANGED FOR ACCOUNT ACTIVE AFTER UPDATE POSITION 0
AS
BEGIN
  IF (NEW.CODE_ IS NOT DISTINCT FROM OLD.CODE_ AND NEW.NAME_ IS NOT DISTINCT FROM OLD.NAME_
      AND NEW.PY_ IS NOT DISTINCT FROM OLD.PY_ AND NEW.PARENT_ID IS NOT DISTINCT FROM OLD.PARENT_ID) THEN EXIT;
  IF (COALESCE(NULLIF(NEW.SHOP_ID, 0), 2) <> 2 OR COALESCE(NULLIF(OLD.SHOP_ID, 0), 2) <> 2) THEN EXIT;
  IF (NEW.CODE_ IS DISTINCT FROM OLD.CODE_) THEN
    UPDATE ACCOUNT A SET CODE_ = NEW.CODE_, MD_ = CURRENT_TIMESTAMP
     WHERE A.CODE_ = OLD.CODE_ AND COALESCE(NULLIF(A.SHOP_ID, 0), 2) <> 2
       AND NOT EXISTS (SELECT 1 FROM ACCOUNT B WHERE B.CODE_ = NEW.CODE_ AND B.SHOP_ID = A.SHOP_ID);
  IF (NEW.NAME_ IS DISTINCT FROM OLD.NAME_ OR NEW.PY_ IS DISTINCT FROM OLD.PY_) THEN
    UPDATE ACCOUNT A SET NAME_ = NEW.NAME_, PY_ = NEW.PY_, MD_ = CURRENT_TIMESTAMP
     WHERE A.CODE_ = NEW.CODE_ AND COALESCE(NULLIF(A.SHOP_ID, 0), 2) <> 2
       AND A.NAME_ IS NOT DISTINCT FROM OLD.NAME_;
  IF (NEW.PARENT_ID IS DISTINCT FROM OLD.PARENT_ID) THEN
    UPDATE ACCOUNT A
       SET PARENT_ID = (SELECT FIRST 1 P.ID_ FROM ACCOUNT M JOIN ACCOUNT P ON P.CODE_ = M.CODE_ AND P.SHOP_ID = A.SHOP_ID
                         WHERE M.ID_ = NEW.PARENT_ID ORDER BY P.ID_ + 0),
           LVL = COALESCE(NEW.LVL, A.LVL), MD_ = CURRENT_TIMESTAMP
     WHERE A.CODE_ = NEW.CODE_ AND COALESCE(NULLIF(A.SHOP_ID, 0), 2) <> 2;
END^

-- A main-shop account deleted takes the other shops' accounts of its code with it, unless one holds
-- money or accounts below it.
CREATE OR ALTER TRIGGER ACCOUNT_CHART_DELETED FOR ACCOUNT ACTIVE BEFORE DELETE POSITION 0
AS
DECLARE VARIABLE ID BIGINT;
DECLARE VARIABLE SHOPNAME VARCHAR(100);
DECLARE VARIABLE HELD SMALLINT;
DECLARE VARIABLE BELOW SMALLINT;
BEGIN
  IF (COALESCE(NULLIF(OLD.SHOP_ID, 0), 2) <> 2 OR OLD.CODE_ IS NULL) THEN EXIT;
  -- the main shop keeps another account of the code (a chart made before codes were kept apart)
  IF (EXISTS (SELECT 1 FROM ACCOUNT M WHERE M.CODE_ = OLD.CODE_ AND COALESCE(NULLIF(M.SHOP_ID, 0), 2) = 2 AND M.ID_ <> OLD.ID_)) THEN
    EXIT;
  FOR SELECT A.ID_, COALESCE(S.NAME_, A.SHOP_ID),
             IIF(EXISTS (SELECT 1 FROM CREDENCE C WHERE C.ACCOUNT_ID = A.ID_)
                 OR EXISTS (SELECT 1 FROM PAYMENTTYPE T WHERE T.ACCOUNT_ID = A.ID_)
                 OR COALESCE(A.INIDEBIT, 0) <> 0 OR COALESCE(A.INICREDIT, 0) <> 0 OR COALESCE(A.INIREMAIN, 0) <> 0
                 OR COALESCE(A.DEBIT, 0) <> 0 OR COALESCE(A.CREDIT, 0) <> 0 OR COALESCE(A.TOTALREMAIN, 0) <> 0, 1, 0),
             IIF(EXISTS (SELECT 1 FROM ACCOUNT C WHERE C.PARENT_ID = A.ID_), 1, 0)
        FROM ACCOUNT A LEFT JOIN SHOP S ON S.ID_ = A.SHOP_ID
       WHERE A.CODE_ = OLD.CODE_ AND COALESCE(NULLIF(A.SHOP_ID, 0), 2) <> 2
        INTO :ID, :SHOPNAME, :HELD, :BELOW
  DO BEGIN
    IF (HELD = 1) THEN
      EXCEPTION E_BASEINFO '门店“' || SHOPNAME || '”的科目“' || TRIM(OLD.CODE_) || ' ' || TRIM(COALESCE(OLD.NAME_, '')) ||
                           '”已有发生额，不能删除！';
    IF (BELOW = 1) THEN
      EXCEPTION E_BASEINFO '门店“' || SHOPNAME || '”的科目“' || TRIM(OLD.CODE_) || ' ' || TRIM(COALESCE(OLD.NAME_, '')) ||
                           '”有下级科目，不能删除！';
    DELETE FROM ACCOUNT WHERE ID_ = :ID;
  END
END^

EXECUTE BLOCK
AS
DECLARE VARIABLE S BIGINT;
BEGIN
  FOR SELECT ID_ FROM SHOP ORDER BY ID_ INTO :S DO
    EXECUTE PROCEDURE P_SHOP_CHART(:S, NULL);
END^

SET TERM ; ^
