-- Files written by issuing: each path belongs to the one document that issued it (its kind and
-- key, or its reference while it has no key), so issuing another document never overwrites it.
CREATE TABLE issued_file (
    path text PRIMARY KEY,
    kind text NOT NULL,
    key integer,
    reference text NOT NULL,
    issued_at timestamp with time zone NOT NULL DEFAULT now()
);
