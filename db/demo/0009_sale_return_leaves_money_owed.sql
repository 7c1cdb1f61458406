-- The demo's sale return XSTHD-20260108-0001 was stored with what it leaves open as +15.75. A return
-- leaves open what is owed back to the customer, which is kept negative (its total less what was
-- paid back at once, negated), as the sale return's save and posting keep it: the bill's settlement
-- lists and the overdue warnings read that sign. Every posted return of the demo gets it.
UPDATE BILL SET LEFTMONEY = -LEFTMONEY
 WHERE BILLTYPE_ID IN (107, 110) AND BILLSTATUS = 1 AND LEFTMONEY > 0;
