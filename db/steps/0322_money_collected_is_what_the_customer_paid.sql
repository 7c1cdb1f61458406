-- Money collected (BACKMONEY of V_RPT_MONEYLINES, step 0234's view) is what a customer paid: a
-- receipt's credits on 1131 as before (the money and what the receipt gives up), and of a sale, a
-- sale with return or a finished repair the money its payments brought into their accounts (a
-- refund counting against it; an account by its code, as a bill books on its own shop's chart).
-- The credits on 1131 of those bills counted their own receivable too where it is negative: an
-- exchange of -1.00 with nothing paid, which owes the customer 1.00, counted 1.00 collected. A till
-- bill's money comes in at once and never passes the receivables, so it counts none (as before,
-- but for a till bill charged below 0, which owes the customer).
-- The view is step 0234's with that column alone changed.
CREATE OR ALTER VIEW V_RPT_MONEYLINES (CREDENCEID, BILLID, BILLDATE, BILLTYPE_ID, SHOP_ID, OPERATOR_ID, PARTNER_ID,
  ACCOUNT_ID, ACCOUNTCODE, DEBIT, CREDIT, DELTASUM, SALE, COST, OTHERINCOME, FEE, RECEIVE, PAY, BACKMONEY, PAYMONEY,
  CASH, BANK) AS
SELECT C.ID_, B.ID_, B.BILLDATE, B.BILLTYPE_ID, COALESCE(C.SHOP_ID, B.SRCSHOP_ID, 2), B.OPERATOR_ID,
       COALESCE(C.PARTNER_ID, B.PARTNER_ID), C.ACCOUNT_ID, A.CODE_, C.DEBIT, C.CREDIT, C.DELTASUM,
       IIF(A.CODE_ STARTING WITH '5101', -C.DELTASUM, 0),
       IIF(A.CODE_ STARTING WITH '5401', C.DELTASUM, 0),
       IIF(A.CODE_ STARTING WITH '5104', -C.DELTASUM, 0),
       IIF(A.CODE_ STARTING WITH '5506', C.DELTASUM, 0),
       IIF(C.PARTNER_ID IS NOT NULL AND (A.CODE_ STARTING WITH '1131' OR A.CODE_ STARTING WITH '1142'), C.DELTASUM, 0),
       IIF(C.PARTNER_ID IS NOT NULL AND (A.CODE_ STARTING WITH '2121' OR A.CODE_ STARTING WITH '2123'), -C.DELTASUM, 0),
       CASE
         WHEN B.BILLTYPE_ID = 1621 THEN IIF(A.CODE_ STARTING WITH '1131', C.CREDIT, 0)
         WHEN B.BILLTYPE_ID IN (109, 1672, 1678) AND NOT (A.CODE_ STARTING WITH '1131')
              AND EXISTS(SELECT 1 FROM BILLPAYMENT BP JOIN PAYMENTTYPE PT ON PT.ID_ = BP.PAYMENTTYPE_ID
                         JOIN ACCOUNT PA ON PA.ID_ = PT.ACCOUNT_ID
                         WHERE BP.BILL_ID = B.ID_ AND PA.CODE_ = A.CODE_) THEN C.DEBIT - C.CREDIT
         ELSE 0
       END,
       IIF(A.CODE_ STARTING WITH '2121' AND B.BILLTYPE_ID IN (41, 1622), C.DEBIT, 0),
       IIF(A.CODE_ STARTING WITH '1001', C.DELTASUM, 0),
       IIF(A.CODE_ STARTING WITH '1002', C.DELTASUM, 0)
FROM CREDENCE C
JOIN BILL B ON B.ID_ = C.BILL_ID
JOIN ACCOUNT A ON A.ID_ = C.ACCOUNT_ID
WHERE B.BILLSTATUS IN (1, 2);
