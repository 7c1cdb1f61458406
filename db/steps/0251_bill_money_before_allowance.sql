-- A bill's money before its allowance, as posting books it, for the reports and lists that show
-- it. A goods bill keeps TOTALMONEY as the sum of its lines and the allowance GIVEUPMONEY beside
-- it (posting: T = TOTALMONEY - GIVEUPMONEY), so its money before the allowance is TOTALMONEY
-- itself. A till bill or till return (1670, 1671) is saved with TOTALMONEY already net of its
-- allowance, and on a receipt or payment (1621, 1622) TOTALMONEY is the money that moved while
-- the allowance settles the partner's account beside it: there the allowance is added back.

SET TERM ^ ;

-- Null when the bill has no money.
CREATE OR ALTER FUNCTION F_BILL_GROSSMONEY (ABILLTYPEID BIGINT, ATOTALMONEY NUMERIC(18,4),
  AGIVEUPMONEY NUMERIC(18,4))
RETURNS NUMERIC(18,4) DETERMINISTIC
AS
BEGIN
  IF (ATOTALMONEY IS NULL) THEN
    RETURN NULL;
  RETURN ATOTALMONEY + IIF(ABILLTYPEID IN (1621, 1622, 1670, 1671), COALESCE(AGIVEUPMONEY, 0), 0);
END^

SET TERM ; ^
