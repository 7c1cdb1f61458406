-- The filed goods lines (GOODSLINE) keep their bill's shop (its SRCSHOP_ID, the main shop 2 for a bill
-- of none), so that the partner's tracked price of a shop is read among that shop's lines alone. The
-- next step fills it, keeps it true and reads it by an index. V_GOODSLINE_KEYS gives it (its text of
-- step 0292 with SHOP_ID added).
ALTER TABLE GOODSLINE ADD SHOP_ID BIGINT;

CREATE OR ALTER VIEW V_GOODSLINE_KEYS (BILLDETAIL_ID, GOODS_ID, BILL_ID, BILLDATE, PARTNER_ID, INOUT, ORDERGOODS, SHOP_ID) AS
  SELECT D.ID_, D.GOODS_ID, D.BILL_ID, B.BILLDATE, B.PARTNER_ID, D.INOUT, IIF(B.BILLTYPE_ID IN (106, 108), D.GOODS_ID, NULL),
         COALESCE(NULLIF(B.SRCSHOP_ID, 0), 2)
    FROM BILLDETAIL D JOIN BILL B ON B.ID_ = D.BILL_ID;
