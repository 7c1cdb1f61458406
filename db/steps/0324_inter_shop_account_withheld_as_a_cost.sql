-- The inter-shop account 11420004 内部往来 carries the stock moved between two shops' storehouses at
-- cost (docs/posting.md, A shop's books): its figures are a cost, withheld from a user who may not
-- see cost as those of the stock 1243 and the cost of sales 5401 are, and so are the figures summed
-- from it: 其他应收款 1142 above it (1142 less its other children is 11420004) and 资产 01 (withheld
-- already, above 1243). F_ACCOUNT_MONEYVISIBLE replaces its text of step 0296 with 11420004 among the
-- accounts that hold a cost.
-- A voucher line holds a cost where its account's figures do: F_CREDENCE_MONEYVISIBLE (text of step
-- 0275) asks F_ACCOUNT_MONEYVISIBLE of the line's account instead of naming the codes itself, so a
-- line on 11420004, or on an account below a cost account whatever its code, is withheld as that
-- account's figures are.

SET TERM ^ ;

CREATE OR ALTER FUNCTION F_ACCOUNT_MONEYVISIBLE (AUSERID BIGINT, ACODE VARCHAR(200))
RETURNS SMALLINT
AS
DECLARE VARIABLE HIT SMALLINT;
BEGIN
  IF (F_RPT_VIEWCOST(AUSERID) = 1) THEN RETURN 1;
  IF (ACODE STARTING WITH '1243' OR ACODE STARTING WITH '5401' OR ACODE STARTING WITH '11420004') THEN RETURN 0;
  -- an account above a cost account
  FOR WITH RECURSIVE ABOVE (PARENT_ID, CODE_, DEPTH) AS (
        SELECT PARENT_ID, CODE_, 0 FROM ACCOUNT
         WHERE CODE_ STARTING WITH '1243' OR CODE_ STARTING WITH '5401' OR CODE_ STARTING WITH '11420004'
        UNION ALL
        SELECT A.PARENT_ID, A.CODE_, B.DEPTH + 1 FROM ACCOUNT A INNER JOIN ABOVE B ON A.ID_ = B.PARENT_ID WHERE B.DEPTH < 32)
      SELECT FIRST 1 1 FROM ABOVE WHERE DEPTH > 0 AND CODE_ = :ACODE INTO :HIT
  DO RETURN 0;
  -- an account below one
  FOR WITH RECURSIVE UP_ (PARENT_ID, CODE_, DEPTH) AS (
        SELECT PARENT_ID, CODE_, 0 FROM ACCOUNT WHERE CODE_ = :ACODE
        UNION ALL
        SELECT A.PARENT_ID, A.CODE_, U.DEPTH + 1 FROM ACCOUNT A INNER JOIN UP_ U ON A.ID_ = U.PARENT_ID WHERE U.DEPTH < 32)
      SELECT FIRST 1 1 FROM UP_
       WHERE CODE_ STARTING WITH '1243' OR CODE_ STARTING WITH '5401' OR CODE_ STARTING WITH '11420004' INTO :HIT
  DO RETURN 0;
  RETURN 1;
END^

CREATE OR ALTER FUNCTION F_CREDENCE_MONEYVISIBLE (AUSERID BIGINT, ABILLTYPEID BIGINT, AACCOUNTID BIGINT)
RETURNS SMALLINT
AS
BEGIN
  IF (F_RPT_VIEWCOST(AUSERID) = 1) THEN RETURN 1;
  IF (ABILLTYPEID IS NOT NULL AND F_BILL_MONEYVISIBLE(AUSERID, ABILLTYPEID) = 0) THEN RETURN 0;
  IF (EXISTS(SELECT 1 FROM ACCOUNT WHERE ID_ = :AACCOUNTID AND F_ACCOUNT_MONEYVISIBLE(:AUSERID, CODE_) = 0)) THEN RETURN 0;
  RETURN 1;
END^

SET TERM ; ^
