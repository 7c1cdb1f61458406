-- A red-word reversal cancels a bill as a whole: neither the cancelled bill (status 2) nor its
-- reversing copy ("红冲-" code, SPECIAL_ID the cancelled bill) leaves money open for settlement.
-- The trigger keeps that true however the bill is written afterwards, including a settlement
-- being taken back from a bill that has since been cancelled.

UPDATE BILL SET LEFTMONEY = 0, LEFTMATERIALFLOWMONEY = 0
 WHERE BILLSTATUS = 2 OR (COALESCE(SPECIAL_ID, 0) > 0 AND CODE_ STARTING WITH '红冲-');

SET TERM ^ ;

CREATE OR ALTER TRIGGER BILL_REVERSED_NOTHING_OPEN FOR BILL
ACTIVE BEFORE INSERT OR UPDATE POSITION 10
AS
BEGIN
  IF (NEW.BILLSTATUS = 2 OR (COALESCE(NEW.SPECIAL_ID, 0) > 0 AND NEW.CODE_ STARTING WITH '红冲-')) THEN
  BEGIN
    NEW.LEFTMONEY = 0;
    NEW.LEFTMATERIALFLOWMONEY = 0;
  END
END^

SET TERM ; ^
