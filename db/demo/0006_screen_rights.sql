-- Demo rights on the screens other than bill screens whose rights the server checks: the member
-- points screen "VIP积分管理" (a manual change of points needs its modify right) and the split
-- template dialog "拆装模板" (saving templates needs the right to open it). 10101–10105 hold every
-- right; the drafts-only user 杨磊 (10106) holds neither screen, so that the demo shows the server
-- refusing him there as well.
INSERT INTO PERMIT (ID_, CD_, MD_, USER_ID, ACTIONID, OWNER_TYPE, PERMITFLAGS)
  SELECT 716000 + (E.ID_ - 10100) * 10 + S.N, '2026-01-01 09:00:00', '2026-01-01 09:00:00', E.ID_, S.ACTIONID, 0, -1
  FROM EMPLOYEES E
  CROSS JOIN (SELECT 1 AS N, CAST(5441673003690872872 AS BIGINT) AS ACTIONID FROM RDB$DATABASE
              UNION ALL SELECT 2, CAST(7621976627107549304 AS BIGINT) FROM RDB$DATABASE) S
  WHERE E.ID_ BETWEEN 10101 AND 10105;
