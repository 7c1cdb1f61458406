-- Whether a user may read the figures of an account (its balances, a month's balances, what moved
-- on it before a day): the stock (库存商品 1243) and the cost of sales (销售成本 5401), with their
-- sub-accounts, hold costs, read only by a user who may see cost (F_RPT_VIEWCOST).

SET TERM ^ ;

CREATE OR ALTER FUNCTION F_ACCOUNT_MONEYVISIBLE (AUSERID BIGINT, ACODE VARCHAR(200))
RETURNS SMALLINT
AS
BEGIN
  IF (ACODE STARTING WITH '1243' OR ACODE STARTING WITH '5401') THEN
    RETURN F_RPT_VIEWCOST(AUSERID);
  RETURN 1;
END^

SET TERM ; ^
