-- Who may read what a caller names by its id, as a read over many rows or a report's argument asks
-- it. A bill argument of a dataset or a report: its shop one the user may act for
-- (F_USER_MAY_ACT_FOR_SHOP) and the screen of its type one he may open (F_USER_MAY_READ_BILLTYPE),
-- as the bill services ask of one bill (CheckBillShop, CheckBillRead in server/posting). The rows of
-- a dataset bound to the reader's partners (partner="..." in a schema, docs/schemas.md): his limits
-- read once a call (F_USER_PARTNER_SCOPE), each row asking F_PARTNER_ID_IN_SCOPE, on which
-- F_USER_MAY_USE_PARTNER now stands too.

SET TERM ^ ;

-- Whether the user may open the screen of a bill type: the administrator always; a type that is not
-- stored (a bill without a type) holds nothing to hide; a type without a screen (ACTIONID) is the
-- administrator's; else the user's first PERMIT row on the screen holds the governing permit type
-- (ACTIONPERMIT, the till's) or, without one, the right to open it (bit 0). A governing permit type
-- outside 0..62 grants nothing.
CREATE OR ALTER FUNCTION F_USER_MAY_READ_BILLTYPE (AUSERID BIGINT, ABILLTYPE BIGINT)
RETURNS SMALLINT
AS
DECLARE VARIABLE ACTION BIGINT;
DECLARE VARIABLE GOVERNING BIGINT;
DECLARE VARIABLE FLAGS BIGINT;
BEGIN
  IF (AUSERID = 0) THEN
    RETURN 1;
  SELECT T.ACTIONID, T.ACTIONPERMIT FROM BILLTYPE T WHERE T.ID_ = :ABILLTYPE INTO :ACTION, :GOVERNING;
  IF (ROW_COUNT = 0) THEN
    RETURN 1;
  IF (ACTION IS NULL OR (GOVERNING IS NOT NULL AND (GOVERNING < 0 OR GOVERNING > 62))) THEN
    RETURN 0;
  FLAGS = (SELECT FIRST 1 P.PERMITFLAGS FROM PERMIT P WHERE P.USER_ID = :AUSERID AND P.ACTIONID = :ACTION
           AND COALESCE(P.OWNER_TYPE, 0) = 0 ORDER BY P.ID_);
  RETURN IIF(BIN_AND(COALESCE(FLAGS, 0), BIN_SHL(CAST(1 AS BIGINT), COALESCE(GOVERNING, 0))) <> 0, 1, 0);
END^

-- Whether a partner lies within the limits ASCOPE (F_USER_PARTNER_SCOPE) of the user; an id that
-- names no partner passes.
CREATE OR ALTER FUNCTION F_PARTNER_ID_IN_SCOPE (ASCOPE SMALLINT, AUSERID BIGINT, APARTNER BIGINT)
RETURNS SMALLINT
AS
DECLARE VARIABLE CLASSID BIGINT;
DECLARE VARIABLE MAKER BIGINT;
BEGIN
  IF (ASCOPE = 0) THEN
    RETURN 1;
  SELECT P.PARTNERCLASS_ID, P.MAKERID FROM PARTNER P WHERE P.ID_ = :APARTNER INTO :CLASSID, :MAKER;
  IF (ROW_COUNT = 0) THEN
    RETURN 1;
  RETURN F_PARTNER_IN_SCOPE(ASCOPE, AUSERID, CLASSID, MAKER);
END^

-- A partner the user may use in the session's shop (as in step 0307, on the function above).
CREATE OR ALTER FUNCTION F_USER_MAY_USE_PARTNER (AUSERID BIGINT, ASESSIONSHOP BIGINT, APARTNER BIGINT)
RETURNS SMALLINT
AS
BEGIN
  RETURN F_PARTNER_ID_IN_SCOPE(F_USER_PARTNER_SCOPE(AUSERID, ASESSIONSHOP), AUSERID, APARTNER);
END^

SET TERM ; ^
