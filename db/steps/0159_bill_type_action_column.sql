-- The action id of the bill screen whose rights govern a bill type (filled by the next step; a
-- column must be committed before statements can use it).
ALTER TABLE BILLTYPE ADD ACTIONID BIGINT;
