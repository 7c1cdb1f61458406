-- The goods lines, waiting and filed, refer to their goods by a foreign key (their rows are exact
-- since step 0289): a goods is not deleted while a line names it, even one another transaction has
-- not committed yet, and a line is not saved for a goods another transaction is deleting. The
-- waiting rows' key index lets a reader find a goods' waiting lines without reading them all.
ALTER TABLE GOODSLINE_NEW ADD CONSTRAINT FK_GOODSLINE_NEW_GOODS_ID FOREIGN KEY (GOODS_ID) REFERENCES GOODS (ID_);
ALTER TABLE GOODSLINE ADD CONSTRAINT FK_GOODSLINE_GOODS_ID FOREIGN KEY (GOODS_ID) REFERENCES GOODS (ID_);
