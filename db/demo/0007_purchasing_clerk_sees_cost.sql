-- The demo's purchasing clerk 王强 (10103, 采购部) sees cost: the prices he enters on purchases and
-- their amounts are not "***" to him. Every other demo employee keeps the option unset, which
-- hides cost.
INSERT INTO USERPERMIT (ID_, CD_, MD_, NAME_, "VALUE", USERID)
  VALUES (718103, '2026-01-01 09:00:00', '2026-01-01 09:00:00', '查看成本', '1', 10103);
