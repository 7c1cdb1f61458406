-- The filed goods lines (GOODSLINE, step 0287) keep what their readers choose lines by, so that a
-- goods' lines of one partner, of a period or of the orders are found without reading every line of
-- the goods: the line's bill, the bill's date and partner, the line's direction, and the goods once
-- more for the lines of a purchase or sale order (NULL on every other line). The next step fills
-- them (from V_GOODSLINE_KEYS, made here), keeps them true and puts the readers on them.
ALTER TABLE GOODSLINE ADD BILL_ID BIGINT, ADD BILLDATE TIMESTAMP, ADD PARTNER_ID BIGINT, ADD INOUT SMALLINT,
  ADD ORDERGOODS BIGINT;

-- What the filing keeps of a line (the goods once more on the lines of purchase and sale orders).
CREATE VIEW V_GOODSLINE_KEYS (BILLDETAIL_ID, GOODS_ID, BILL_ID, BILLDATE, PARTNER_ID, INOUT, ORDERGOODS) AS
  SELECT D.ID_, D.GOODS_ID, D.BILL_ID, B.BILLDATE, B.PARTNER_ID, D.INOUT, IIF(B.BILLTYPE_ID IN (106, 108), D.GOODS_ID, NULL)
    FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID;
