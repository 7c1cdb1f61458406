-- The one permit type of a bill type's screen that governs every write of the type, for a screen
-- that has no bill rights of its own (new, modify, delete, post, red-word); null: each operation
-- asks its own permit type. Filled by the next step.
ALTER TABLE BILLTYPE ADD ACTIONPERMIT SMALLINT;
