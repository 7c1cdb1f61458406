-- Whether a user may read the money of a bill of a kind, as in step 0254 with the purchase
-- quotation added: its prices are what the supplier asks, purchase prices. The money of a
-- purchase, a purchase order, quotation or return, a cost change, a split, a move, a gift received
-- or given, opening stock, a loss, an overflow and a stock check is a purchase price or a cost:
-- only a user who may see cost (F_RPT_VIEWCOST: the option "查看成本", the administrator and a
-- direct database call always) reads it. Every other kind's money is everyone's. The bill lists
-- give null in its place.

SET TERM ^ ;

CREATE OR ALTER FUNCTION F_BILL_MONEYVISIBLE (AUSERID BIGINT, ABILLTYPEID BIGINT)
RETURNS SMALLINT
AS
BEGIN
  IF (ABILLTYPEID IS NOT NULL AND
      ABILLTYPEID NOT IN (41, 106, 107, 1601, 1602, 1603, 1604, 1605, 1606, 1658, 1660, 1667, 1668)) THEN
    RETURN 1;
  RETURN F_RPT_VIEWCOST(AUSERID);
END^

SET TERM ; ^
