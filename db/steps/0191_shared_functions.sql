-- Functions and checks that several services share: the day of a date-time, the whole days
-- between two dates, and the validation of a sales commission plan.

SET TERM ^ ;

-- The date of ADATE at 00:00; null for null.
CREATE OR ALTER FUNCTION EXTRACTDATE (ADATE TIMESTAMP)
RETURNS TIMESTAMP DETERMINISTIC
AS
BEGIN
  RETURN CAST(CAST(ADATE AS DATE) AS TIMESTAMP);
END^

-- The calendar days from AFROM to ATO (negative when ATO comes first); the times of day do not
-- count, so 23:59 to 00:01 of the next day is one day. Null when either is null.
CREATE OR ALTER FUNCTION DAYSBETWEEN (AFROM TIMESTAMP, ATO TIMESTAMP)
RETURNS INTEGER DETERMINISTIC
AS
BEGIN
  RETURN DATEDIFF(DAY FROM CAST(AFROM AS DATE) TO CAST(ATO AS DATE));
END^

-- Whether the ranges of one commission plan follow each other without gap or overlap. The range
-- of a detail row is the pair of bounds that the plan's type counts: quantities for a goods sales
-- quantity plan (0), money for a goods or employee sales money plan (1, 2), money received back
-- for an employee receipts plan (3). Each range needs a lower bound below its upper; the next
-- range starts where the one before ends; only the last may leave its upper bound open (null).
CREATE OR ALTER PROCEDURE P_PUSHMONEYPLAN_RANGESOK (APLANID BIGINT)
RETURNS (OK SMALLINT)
AS
DECLARE VARIABLE PTYPE SMALLINT;
DECLARE VARIABLE LOW NUMERIC(18,4);
DECLARE VARIABLE HIGH NUMERIC(18,4);
DECLARE VARIABLE PREVHIGH NUMERIC(18,4);
DECLARE VARIABLE FIRSTROW SMALLINT = 1;
DECLARE VARIABLE OPENEND SMALLINT = 0;
BEGIN
  OK = 1;
  SELECT "TYPE" FROM PUSHMONEYPLAN WHERE ID_ = :APLANID INTO :PTYPE;
  FOR SELECT COALESCE(IIF(:PTYPE = 0, QTY1, IIF(:PTYPE = 3, BACKMONEY1, MONEY1)), 0),
             IIF(:PTYPE = 0, QTY2, IIF(:PTYPE = 3, BACKMONEY2, MONEY2))
        FROM PUSHMONEYPLANDETAIL WHERE PLANID = :APLANID
       ORDER BY 1, 2 NULLS LAST, ID_
        INTO :LOW, :HIGH
  DO BEGIN
    IF (OPENEND = 1) THEN OK = 0;                       -- a range after an open-ended one
    ELSE IF (HIGH IS NOT NULL AND HIGH <= LOW) THEN OK = 0;
    ELSE IF (FIRSTROW = 0 AND LOW <> PREVHIGH) THEN OK = 0;  -- a gap or an overlap
    IF (OK = 0) THEN LEAVE;
    IF (HIGH IS NULL) THEN OPENEND = 1;
    PREVHIGH = HIGH;
    FIRSTROW = 0;
  END
  SUSPEND;
END^

-- The validation of a commission plan, always one row: FLAG 0 when all is well, else the first
-- fault with the name of the goods or employee it concerns:
--   1 the plan's ranges have a gap or overlap (or a range is empty);
--   2 goods use the plan but its type is by employee (2, 3);
--   3 goods that use the plan (or the goods AGOODSID) use another plan over overlapping dates;
--   4 employees use the plan but its type is by goods (0, 1);
--   5 employees that use the plan (or the employee AEMPLOYEEID) use another plan over
--     overlapping dates.
-- Each argument may be null: the plan's own checks need APLANID, the checks of one goods or one
-- employee look at every plan attached to it. A plan without dates runs from the beginning or to
-- the end of time.
CREATE OR ALTER PROCEDURE P_VALIDATEPUSHMONEYPLAN (APLANID BIGINT, AGOODSID BIGINT, AEMPLOYEEID BIGINT)
RETURNS (FLAG INTEGER, OBJECTNAME VARCHAR(100))
AS
DECLARE VARIABLE PTYPE SMALLINT;
DECLARE VARIABLE OK SMALLINT;
BEGIN
  FLAG = 0;
  OBJECTNAME = NULL;
  IF (APLANID IS NOT NULL) THEN
  BEGIN
    SELECT "TYPE" FROM PUSHMONEYPLAN WHERE ID_ = :APLANID INTO :PTYPE;
    EXECUTE PROCEDURE P_PUSHMONEYPLAN_RANGESOK(:APLANID) RETURNING_VALUES :OK;
    IF (OK = 0) THEN
    BEGIN
      FLAG = 1;
      SUSPEND;
      EXIT;
    END
  END

  -- goods: a plan by employee, then overlapping dates
  SELECT FIRST 1 G.NAME_ FROM GOODSPUSHMONEYPLAN A
    INNER JOIN PUSHMONEYPLAN P ON P.ID_ = A.PLANID
    LEFT JOIN GOODS G ON G.ID_ = A.GOODSID
   WHERE (A.PLANID = :APLANID OR A.GOODSID = :AGOODSID)
     AND COALESCE(P."TYPE", 0) NOT IN (0, 1)
   ORDER BY A.ID_
    INTO :OBJECTNAME;
  IF (ROW_COUNT > 0) THEN
  BEGIN
    FLAG = 2;
    SUSPEND;
    EXIT;
  END
  SELECT FIRST 1 G.NAME_ FROM GOODSPUSHMONEYPLAN A
    INNER JOIN PUSHMONEYPLAN P ON P.ID_ = A.PLANID
    INNER JOIN GOODSPUSHMONEYPLAN B ON B.GOODSID = A.GOODSID AND B.PLANID <> A.PLANID
    INNER JOIN PUSHMONEYPLAN Q ON Q.ID_ = B.PLANID
    LEFT JOIN GOODS G ON G.ID_ = A.GOODSID
   WHERE (A.PLANID = :APLANID OR A.GOODSID = :AGOODSID)
     AND (P.BEGINDATE IS NULL OR Q.ENDDATE IS NULL OR P.BEGINDATE <= Q.ENDDATE)
     AND (Q.BEGINDATE IS NULL OR P.ENDDATE IS NULL OR Q.BEGINDATE <= P.ENDDATE)
   ORDER BY A.ID_
    INTO :OBJECTNAME;
  IF (ROW_COUNT > 0) THEN
  BEGIN
    FLAG = 3;
    SUSPEND;
    EXIT;
  END

  -- employees: a plan by goods, then overlapping dates
  SELECT FIRST 1 E.NAME_ FROM EMPLOYEEPUSHMONEYPLAN A
    INNER JOIN PUSHMONEYPLAN P ON P.ID_ = A.PLANID
    LEFT JOIN EMPLOYEES E ON E.ID_ = A.EMPLOYEEID
   WHERE (A.PLANID = :APLANID OR A.EMPLOYEEID = :AEMPLOYEEID)
     AND COALESCE(P."TYPE", 0) IN (0, 1)
   ORDER BY A.ID_
    INTO :OBJECTNAME;
  IF (ROW_COUNT > 0) THEN
  BEGIN
    FLAG = 4;
    SUSPEND;
    EXIT;
  END
  SELECT FIRST 1 E.NAME_ FROM EMPLOYEEPUSHMONEYPLAN A
    INNER JOIN PUSHMONEYPLAN P ON P.ID_ = A.PLANID
    INNER JOIN EMPLOYEEPUSHMONEYPLAN B ON B.EMPLOYEEID = A.EMPLOYEEID AND B.PLANID <> A.PLANID
    INNER JOIN PUSHMONEYPLAN Q ON Q.ID_ = B.PLANID
    LEFT JOIN EMPLOYEES E ON E.ID_ = A.EMPLOYEEID
   WHERE (A.PLANID = :APLANID OR A.EMPLOYEEID = :AEMPLOYEEID)
     AND (P.BEGINDATE IS NULL OR Q.ENDDATE IS NULL OR P.BEGINDATE <= Q.ENDDATE)
     AND (Q.BEGINDATE IS NULL OR P.ENDDATE IS NULL OR Q.BEGINDATE <= P.ENDDATE)
   ORDER BY A.ID_
    INTO :OBJECTNAME;
  IF (ROW_COUNT > 0) THEN
  BEGIN
    FLAG = 5;
    SUSPEND;
    EXIT;
  END
  OBJECTNAME = NULL;
  SUSPEND;
END^

SET TERM ; ^
