-- Builds the language file WrenquillUrl.lng from the text tables beside this script (run by the
-- sqlite3 shell in this folder): meta, base_lang from en.txt, and one table per language. Texts are
-- stored as UTF-16, like every database of the program; "\n" in a table stands for a line break.
PRAGMA encoding = 'UTF-16le';
CREATE TABLE en_lines(text TEXT);
CREATE TABLE de_lines(english TEXT, text TEXT);
.mode ascii
.separator "\t" "\n"
.import en.txt en_lines
.import de.tsv de_lines
DELETE FROM en_lines WHERE text LIKE '#%' OR text = '';
DELETE FROM de_lines WHERE english LIKE '#%' OR english = '';

CREATE TABLE meta(key TEXT, value TEXT);
-- The program asks for "<language>_<language>" (de_de, en_en); the last name of a table is the one
-- shown for it.
INSERT INTO meta(key, value) VALUES
  ('language', 'base_lang'), ('en_en', 'base_lang'), ('English', 'base_lang'),
  ('language', 'lang_de'), ('de_de', 'lang_de'), ('Deutsch', 'lang_de');

CREATE TABLE base_lang(word_id INTEGER PRIMARY KEY, text TEXT NOT NULL);
INSERT INTO base_lang(text) SELECT replace(text, '\n', char(10)) FROM en_lines ORDER BY rowid;

CREATE TABLE lang_de(word_id INTEGER PRIMARY KEY, text TEXT NOT NULL);
INSERT INTO lang_de(word_id, text)
  SELECT base_lang.word_id, replace(de_lines.text, '\n', char(10))
  FROM de_lines JOIN base_lang ON base_lang.text = replace(de_lines.english, '\n', char(10));

DROP TABLE en_lines;
DROP TABLE de_lines;
VACUUM;
