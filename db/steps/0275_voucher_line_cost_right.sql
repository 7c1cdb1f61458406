-- Whether a user may read the amount of a voucher line a bill made ("查看凭证"). Every line of a
-- bill whose money is a purchase price or a cost (F_BILL_MONEYVISIBLE: a purchase's payable, stock
-- and tax alike) and, of any bill, a line on the stock (库存商品 1243) or on the cost of sales
-- (销售成本 5401) or one of their sub-accounts holds a cost: only a user who may see cost
-- (F_RPT_VIEWCOST) reads it.

SET TERM ^ ;

CREATE OR ALTER FUNCTION F_CREDENCE_MONEYVISIBLE (AUSERID BIGINT, ABILLTYPEID BIGINT, AACCOUNTID BIGINT)
RETURNS SMALLINT
AS
BEGIN
  IF (F_RPT_VIEWCOST(AUSERID) = 1) THEN RETURN 1;
  IF (ABILLTYPEID IS NOT NULL AND F_BILL_MONEYVISIBLE(AUSERID, ABILLTYPEID) = 0) THEN RETURN 0;
  IF (EXISTS(SELECT 1 FROM ACCOUNT WHERE ID_ = :AACCOUNTID
             AND (CODE_ STARTING WITH '1243' OR CODE_ STARTING WITH '5401'))) THEN RETURN 0;
  RETURN 1;
END^

SET TERM ; ^
