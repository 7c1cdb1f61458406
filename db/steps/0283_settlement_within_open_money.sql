-- Settlement rows never settle more than a bill leaves open: the amount of a row lies between 0
-- and the settled bill's open money, also on a refreshed row that counts (the text of
-- P_SETTLEMENT_ROW is step 0180's with that check added).

SET TERM ^ ;

-- One settlement row written (AREFBILLID set) or deleted (AREFBILLID NULL), for the triggers of
-- BILLASSIGN (ALOGISTICS 0) and MATERIALFLOWBILLASSIGN (1). Amounts carry the sign of the settled
-- bill's money (negative for returns).
--
-- A row counts (AUDITED 1) only while its settling bill is posted; a counting row takes its MONEY
-- off the settled bill's open money, and gives it back when it is changed or deleted.
-- A row that settles money was made from the settled bill's figures: what was open on it before
-- this settlement is REFBILLMONEY - OLDMONEY. When that is no longer the bill's open money
-- (another settlement came first), the row is refused with "剩余金额与原单剩余金额不符！" and
-- nothing is written. A row written with REFRESHING 1 is being refreshed: it is not checked, and
-- takes the bill's present figures (REFBILLLEFTMONEY the open money, OLDMONEY what is settled
-- elsewhere). Whatever the flag, an amount is never more than the bill leaves open.
CREATE OR ALTER PROCEDURE P_SETTLEMENT_ROW (ALOGISTICS SMALLINT,
  OLDREFBILLID BIGINT, OLDMONEY_ NUMERIC(18,4), OLDAUDITED SMALLINT,
  ABILLID BIGINT, AREFBILLID BIGINT, AMONEY NUMERIC(18,4), AREFBILLMONEY NUMERIC(18,4),
  AOLDMONEY NUMERIC(18,4), AREFBILLLEFTMONEY NUMERIC(18,4), AAUDITED SMALLINT, AREFRESHING SMALLINT)
RETURNS (RAUDITED SMALLINT, RREFBILLLEFTMONEY NUMERIC(18,4), ROLDMONEY NUMERIC(18,4))
AS
DECLARE VARIABLE OPENMONEY NUMERIC(18,4);
BEGIN
  IF (COALESCE(OLDAUDITED, 0) = 1 AND OLDREFBILLID IS NOT NULL) THEN
    EXECUTE PROCEDURE P_SETTLEMENT_OPEN(:ALOGISTICS, :OLDREFBILLID, COALESCE(:OLDMONEY_, 0))
      RETURNING_VALUES :OPENMONEY;
  IF (AREFBILLID IS NULL) THEN EXIT;

  RAUDITED = IIF(COALESCE(AAUDITED, 0) = 1
                 AND EXISTS(SELECT 1 FROM BILL WHERE ID_ = :ABILLID AND BILLSTATUS = 1), 1, 0);
  RREFBILLLEFTMONEY = AREFBILLLEFTMONEY;
  ROLDMONEY = AOLDMONEY;
  EXECUTE PROCEDURE P_SETTLEMENT_OPEN(:ALOGISTICS, :AREFBILLID, 0) RETURNING_VALUES :OPENMONEY;
  IF (COALESCE(AREFRESHING, 0) = 1) THEN
  BEGIN
    RREFBILLLEFTMONEY = OPENMONEY;
    ROLDMONEY = COALESCE(AREFBILLMONEY, 0) - OPENMONEY;
  END
  ELSE IF (COALESCE(AMONEY, 0) <> 0
           AND OPENMONEY IS DISTINCT FROM COALESCE(AREFBILLMONEY, 0) - COALESCE(AOLDMONEY, 0)) THEN
    EXCEPTION E_POSTING '剩余金额与原单剩余金额不符！';

  -- Nothing settles past what is open: the amount lies between 0 and the open money (both negative
  -- on a return), whatever the row says of itself. Only a refreshed row of a draft, which takes
  -- nothing off yet, may wait for the clerk to lower it.
  IF (COALESCE(AMONEY, 0) <> 0 AND (RAUDITED = 1 OR COALESCE(AREFRESHING, 0) <> 1)
      AND (SIGN(AMONEY) <> SIGN(COALESCE(OPENMONEY, 0)) OR ABS(AMONEY) > ABS(COALESCE(OPENMONEY, 0)))) THEN
    EXCEPTION E_POSTING '结算金额超出了单据的未结金额！';

  IF (RAUDITED = 1 AND COALESCE(AMONEY, 0) <> 0) THEN
    EXECUTE PROCEDURE P_SETTLEMENT_OPEN(:ALOGISTICS, :AREFBILLID, -:AMONEY) RETURNING_VALUES :OPENMONEY;
END^

SET TERM ; ^
