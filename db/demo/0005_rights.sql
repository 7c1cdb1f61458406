-- Demo action rights on the bill screens: every demo employee holds every right on every bill
-- screen that has rights of its own, except 杨磊 (10106), who may open the bill screens and make
-- and change drafts (permit types 0 open, 1 new and 2 modify: flags 7) but may neither void nor
-- post nor reverse a bill, so that the demo shows the server refusing him. One row per user and
-- screen, also where several bill types share a screen (the point of sale, receipts, payments).
-- Storehouse and partner-class rights stay off in the demo (StorehouseControl, PartnerControl 0).
INSERT INTO PERMIT (ID_, CD_, MD_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS)
  SELECT 700000 + (E.ID_ - 10100) * 2000 + B.ID_, '2026-01-01 09:00:00', '2026-01-01 09:00:00', E.ID_, B.ACTIONID, 0,
         IIF(E.ID_ = 10106, 7, -1)
  FROM EMPLOYEES E
  CROSS JOIN (SELECT ACTIONID, MIN(ID_) AS ID_ FROM BILLTYPE WHERE ACTIONID IS NOT NULL GROUP BY ACTIONID) B
  WHERE E.ID_ BETWEEN 10101 AND 10106;
