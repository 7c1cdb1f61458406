-- The figures of the stock and the cost of sales accounts are withheld from a user who may not see
-- cost with those of every account that adds them up or is part of them. Posting adds a voucher line
-- to its account and to every account above it, so a parent's figure less those of its other
-- children is the withheld one: the accounts above an account of 1243… or 5401… (资产 01 above
-- 库存商品, 成本费用 04 above 销售成本) are withheld as well, and so is an account below one whatever
-- its code. The chart is walked by PARENT_ID (codes need not nest), at most 32 levels. Replaces the
-- text of F_ACCOUNT_MONEYVISIBLE of step 0284.

SET TERM ^ ;

CREATE OR ALTER FUNCTION F_ACCOUNT_MONEYVISIBLE (AUSERID BIGINT, ACODE VARCHAR(200))
RETURNS SMALLINT
AS
DECLARE VARIABLE HIT SMALLINT;
BEGIN
  IF (F_RPT_VIEWCOST(AUSERID) = 1) THEN RETURN 1;
  IF (ACODE STARTING WITH '1243' OR ACODE STARTING WITH '5401') THEN RETURN 0;
  -- an account above a cost account
  FOR WITH RECURSIVE ABOVE (PARENT_ID, CODE_, DEPTH) AS (
        SELECT PARENT_ID, CODE_, 0 FROM ACCOUNT WHERE CODE_ STARTING WITH '1243' OR CODE_ STARTING WITH '5401'
        UNION ALL
        SELECT A.PARENT_ID, A.CODE_, B.DEPTH + 1 FROM ACCOUNT A INNER JOIN ABOVE B ON A.ID_ = B.PARENT_ID WHERE B.DEPTH < 32)
      SELECT FIRST 1 1 FROM ABOVE WHERE DEPTH > 0 AND CODE_ = :ACODE INTO :HIT
  DO RETURN 0;
  -- an account below one
  FOR WITH RECURSIVE UP_ (PARENT_ID, CODE_, DEPTH) AS (
        SELECT PARENT_ID, CODE_, 0 FROM ACCOUNT WHERE CODE_ = :ACODE
        UNION ALL
        SELECT A.PARENT_ID, A.CODE_, U.DEPTH + 1 FROM ACCOUNT A INNER JOIN UP_ U ON A.ID_ = U.PARENT_ID WHERE U.DEPTH < 32)
      SELECT FIRST 1 1 FROM UP_ WHERE CODE_ STARTING WITH '1243' OR CODE_ STARTING WITH '5401' INTO :HIT
  DO RETURN 0;
  RETURN 1;
END^

SET TERM ; ^
