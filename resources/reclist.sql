-- The table of per-record flags as it ships; the columns visit and domain
-- are added by the program at its first start.
CREATE TABLE reclist (id TEXT, Auto BIT);
CREATE UNIQUE INDEX reclist_id ON reclist (id);
