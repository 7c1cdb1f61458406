-- A user's defaults of a bill type ("默认选择设置"): the partner, storehouse and operator a new bill
-- of that type starts with. One row per user and bill type, written by the bill service for the
-- session's own user only.
ALTER TABLE USERBILLITEMS ADD PARTNER_ID BIGINT, ADD STOREHOUSE_ID BIGINT, ADD OPERATOR_ID BIGINT;
