-- A voucher line's account is indexed once: IX_CREDENCE_ACCOUNT_ID has the key of the foreign key's
-- own index FK_CREDENCE_ACCOUNT_ID, which now serves its plans (the balances of an account subtree,
-- whether an account is in use). Every voucher line that posting writes wrote a leaf page of both,
-- each line on another account's leaf.
DROP INDEX IX_CREDENCE_ACCOUNT_ID;
