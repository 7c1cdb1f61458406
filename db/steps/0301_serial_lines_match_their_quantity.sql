-- A line of goods kept by serial number moves exactly as many numbers as its quantity: a line
-- posted with fewer or more numbers (a client that sent none, a quantity changed after the numbers
-- were chosen) is refused, so a storehouse never holds a different count of numbers than of goods.
-- P_POST_LINE_SERIALS replaces its text of step 0280; every posting that moves serial numbers
-- (trade, stock, move and split lines, the opening stock, the till) goes through it.

SET TERM ^ ;

CREATE OR ALTER PROCEDURE P_POST_LINE_SERIALS (ABILLID BIGINT, ADETAILID BIGINT, AGOODSID BIGINT,
  ASTOREHOUSEID BIGINT, ADIRECTION SMALLINT, ACOSTPRICE NUMERIC(18,4), ABATCHID BIGINT)
AS
DECLARE VARIABLE SCODE VARCHAR(200);
DECLARE VARIABLE SBATCH BIGINT;
DECLARE VARIABLE N INTEGER;
DECLARE VARIABLE Q DOUBLE PRECISION;
DECLARE VARIABLE GNAME VARCHAR(200);
BEGIN
  SELECT ABS(COALESCE(D.QTY, 0) * COALESCE(NULLIF(D.GOODSRATE, 0), 1)) FROM BILLDETAIL D
   WHERE D.ID_ = :ADETAILID INTO :Q;
  SELECT COUNT(*) FROM SEQUENCEDETAIL WHERE BILLDETAILID = :ADETAILID INTO :N;
  IF (ABS(COALESCE(Q, 0) - N) > 0.00005) THEN
  BEGIN
    SELECT NAME_ FROM GOODS WHERE ID_ = :AGOODSID INTO :GNAME;
    IF (N = 0) THEN
      EXCEPTION E_POSTING '商品<' || COALESCE(GNAME, '') || '>是序列号商品，但在明细中没有录入序列号！';
    EXCEPTION E_POSTING '商品<' || COALESCE(GNAME, '') || '>的序列号个数<' || N || '>与数量<'
      || IIF(Q = CAST(Q AS BIGINT), CAST(CAST(Q AS BIGINT) AS VARCHAR(20)), CAST(CAST(Q AS NUMERIC(18,4)) AS VARCHAR(30)))
      || '>不符！';
  END
  FOR SELECT SEQUENCECODE, BATCH_ID FROM SEQUENCEDETAIL
       WHERE BILLDETAILID = :ADETAILID ORDER BY ID_ + 0
      INTO :SCODE, :SBATCH
  DO
    EXECUTE PROCEDURE P_POST_SERIAL(:ABILLID, :ADETAILID, :AGOODSID, :ASTOREHOUSEID, :SCODE,
      :ADIRECTION, :ACOSTPRICE, COALESCE(:ABATCHID, :SBATCH));
END^

SET TERM ; ^
