-- The goods pick list searches a narrow copy of each goods row's searchable texts instead of the
-- goods rows themselves: a goods row is declared over 20 KB wide (its remark and ten property
-- texts), and unpacking every one of them cost most of a name search. GOODSSEARCH holds, per unit
-- row, its base goods and its code, name, pinyin initials and bar code joined by the unit
-- separator (ASCII 31), which no typed search text holds; triggers keep it equal to GOODS.
CREATE TABLE GOODSSEARCH (
  GOODSID BIGINT NOT NULL,
  BASEGOODSID BIGINT,
  SEARCHTEXT VARCHAR(240),
  CONSTRAINT PK_GOODSSEARCH PRIMARY KEY (GOODSID)
);
