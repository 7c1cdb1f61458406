-- The goods id list of a request keeps each id's place in the list, so that the goods
-- information comes back in the order the bill asked for it; a goods import records the goods it
-- made or updated under its session number.
ALTER TABLE TMPGOODSIDS ADD POS INTEGER;
ALTER TABLE IMPORT_GOODS_TEMP ADD GOODSID BIGINT;
