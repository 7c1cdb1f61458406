-- A bill code names one bill: two bills must never share one, even when two clients number bills of
-- one type at the same moment. Bills without a code yet (drafts) keep an empty or NULL code.
CREATE UNIQUE INDEX UX_BILL_CODE ON BILL COMPUTED BY (NULLIF(CODE_, ''));
