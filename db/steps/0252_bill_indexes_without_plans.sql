-- Indexes of BILL and BILLDETAIL that no statement's plan takes, dropped: a save writes a leaf page
-- of every index of the rows it inserts, and these served nothing.
--   IX_BILL_PARTNER_ID       the key of the foreign key's own index FK_BILL_PARTNER_ID, which now
--                            serves the same plans;
--   IX_BILL_SRCSHOP_ID       a bill's shop has a handful of values in an account set; the plans that
--                            took it read every bill of the shop, they now go by the bill type;
--   IX_BILL_REFBILL_ID       no plan (the derived bills are found by IX_BILL_REFORDERBILL_ID);
--   IX_BILLDETAIL_REFBILL_ID no plan.
DROP INDEX IX_BILL_PARTNER_ID;
DROP INDEX IX_BILL_SRCSHOP_ID;
DROP INDEX IX_BILL_REFBILL_ID;
DROP INDEX IX_BILLDETAIL_REFBILL_ID;
