-- Every record id of the account set comes from this generator.
CREATE SEQUENCE GEN_KESTREL_ID;
