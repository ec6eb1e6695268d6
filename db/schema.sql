-- vandrelix database schema. Loaded by scripts/run and by the test set-up; the program itself
-- creates no table. Every statement is safe to run on an empty database.
CREATE EXTENSION IF NOT EXISTS pg_trgm;
