"""Every settings example of the README stands as it must stand in krwmldata/app, so that a
reader may copy it: each line a setting the configuration knows (name=value) or a comment
line (";..."), and no value carrying a trailing remark, which the settings reader would keep
as part of the value. The shipped configuration itself follows the same rule.

Run: python3 tests/readme/settings_examples.py SOURCE_DIR
"""
import os
import re
import sys
import unittest

SOURCE_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(os.path.dirname(__file__), "..", ".."))
SETTING = re.compile(r"^;?([a-z]+)=(.*)$")
# What a reader would take for a remark after the value.
REMARK = re.compile(r"\s(#|;|//)")


def read(*parts):
    with open(os.path.join(SOURCE_DIR, *parts), encoding="utf-8") as f:
        return f.read()


def known_settings():
    """The names the shipped configuration shows (set or commented out), and dbtype, dbhost,
    dbport and dbname, which only a server installation sets."""
    names = {m.group(1) for m in map(SETTING.match, read("dist", "krwmldata", "app").splitlines())
             if m}
    return names | {"dbtype", "dbhost", "dbport", "dbname"}


def settings_blocks(markdown, names):
    """The README's indented blocks whose first line sets one of `names`, as lists of lines."""
    blocks = re.findall(r"(?:^    .*\n)+", markdown, re.M)
    lines_of = [[line[4:] for line in block.splitlines()] for block in blocks]
    return [lines for lines in lines_of
            if SETTING.match(lines[0]) and SETTING.match(lines[0]).group(1) in names]


class SettingsExamplesTest(unittest.TestCase):
    def check_lines(self, lines, names):
        for line in lines:
            with self.subTest(line=line):
                if line.startswith(";") and not SETTING.match(line):
                    continue
                setting = SETTING.match(line)
                self.assertIsNotNone(setting, "neither a setting nor a comment line")
                self.assertIn(setting.group(1), names)
                self.assertIsNone(REMARK.search(setting.group(2)),
                                  "the remark would become part of the value")

    def test_readme_examples(self):
        names = known_settings()
        blocks = settings_blocks(read("README.md"), names)
        self.assertGreaterEqual(len(blocks), 2)  # the server's and pgbouncer's
        for lines in blocks:
            self.check_lines(lines, names)

    def test_shipped_configuration(self):
        lines = [line for line in read("dist", "krwmldata", "app").splitlines() if line]
        self.check_lines(lines, known_settings())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
