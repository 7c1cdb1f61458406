-- Numbering reads no more than a few rows however many bills a period holds. BILLNUMBER keeps, per
-- bill type and numbering period (its first and last instant), the highest number handed out in
-- it, written in the numbering transaction itself; while a bill of the period still holds that
-- number it is the period's highest, else (the top bill was deleted or moved) numbering reads the
-- period's bills once through IX_BILL_TYPE_DATE, as before. IX_BILL_TYPE_NO_DATE answers "does a
-- bill of the period hold this number" from the index alone.
CREATE TABLE BILLNUMBER (
  BILLTYPE_ID BIGINT NOT NULL,
  PERIODSTART TIMESTAMP NOT NULL,
  PERIODEND TIMESTAMP NOT NULL,
  LASTNO BIGINT NOT NULL,
  CONSTRAINT PK_BILLNUMBER PRIMARY KEY (BILLTYPE_ID, PERIODSTART, PERIODEND)
);

CREATE INDEX IX_BILL_TYPE_DATE ON BILL (BILLTYPE_ID, BILLDATE);
CREATE INDEX IX_BILL_TYPE_NO_DATE ON BILL (BILLTYPE_ID, BILLNO, BILLDATE);
