-- A user who may act for several shops works in each of them: at login he chooses one of his shops
-- (his own, one his PERMIT_SHOP rows grant, any for the administrator) and that shop is his
-- session's. His own shop (F_USER_HOME_SHOP: the shop of his department, else the account set's
-- first, as a login takes it when he chooses none) stays one he may act for whichever he chose.

SET TERM ^ ;

-- The shop a user works in when he chooses none: his department's, the account set's first shop
-- (the lowest id) for a user of no department or of a department of no shop.
CREATE OR ALTER FUNCTION F_USER_HOME_SHOP (AUSERID BIGINT)
RETURNS BIGINT
AS
BEGIN
  RETURN COALESCE((SELECT D.SHOP_ID FROM EMPLOYEES E JOIN DEPARTMENT D ON D.ID_ = E.DEPARTMENT_ID
                   WHERE E.ID_ = :AUSERID),
                  (SELECT MIN(S.ID_) FROM SHOP S));
END^

-- A shop the user may act for: the session's shop (the main shop 2 for a session of none), his own
-- shop (F_USER_HOME_SHOP) or one that his PERMIT_SHOP rows grant; every shop for the administrator.
-- Step 0307's text with the own shop added.
CREATE OR ALTER FUNCTION F_USER_MAY_ACT_FOR_SHOP (AUSERID BIGINT, ASESSIONSHOP BIGINT, ASHOP BIGINT)
RETURNS SMALLINT
AS
BEGIN
  IF (AUSERID = 0 OR ASHOP = COALESCE(NULLIF(ASESSIONSHOP, 0), 2)) THEN
    RETURN 1;
  IF (EXISTS (SELECT 1 FROM PERMIT_SHOP P WHERE P.USER_ID = :AUSERID AND P.SHOP_ID = :ASHOP)) THEN
    RETURN 1;
  IF (ASHOP = F_USER_HOME_SHOP(AUSERID)) THEN
    RETURN 1;
  RETURN 0;
END^

SET TERM ; ^
