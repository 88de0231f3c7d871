"""The README's Install section builds what an installation needs, as a new operator runs it:
it names the prerequisites' installation, builds on every core, and its configuration builds
no test and no test-only program (nor needs GoogleTest for them).

Run: python3 tests/readme/install_build.py SOURCE_DIR
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(os.path.dirname(__file__), "..", ".."))
# Programs that exist for the tests only.
TEST_PROGRAMS = {"krwmltestcgi", "krwmltestsetup"}


def install_commands():
    """The commands of the README's build from source (the indented lines of the Install
    section's "Build from source" part)."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        section = f.read().split("\n## Install\n", 1)[1].split("\n### Build from source\n", 1)[1]
    return re.findall(r"^    (\S.*)$", section.split("\n#", 1)[0], re.M)


def targets_built_by_default(build_dir):
    """The targets the Makefile generator puts under "all": each directory's "DIR/all" rule
    names the targets of DIR that "all" builds."""
    with open(os.path.join(build_dir, "CMakeFiles", "Makefile2"), encoding="utf-8") as f:
        rules = f.read()
    return set(re.findall(r"^\S*all: (?:\S+/)?CMakeFiles/([^/\s]+)\.dir/all$", rules, re.M))


class InstallBuildTest(unittest.TestCase):
    def test_prerequisites_and_a_parallel_build(self):
        commands = install_commands()
        self.assertIn("scripts/install-deps.sh --run", commands)
        build = [c for c in commands if c.startswith("cmake --build ")]
        self.assertEqual(len(build), 1, commands)
        self.assertRegex(build[0], r"\s-j")

    def test_configuration_builds_no_tests(self):
        configure = [c for c in install_commands() if c.startswith("cmake -S ")]
        self.assertEqual(len(configure), 1)
        words = shlex.split(configure[0])
        with tempfile.TemporaryDirectory() as build_dir:
            words[words.index("-B") + 1] = build_dir
            done = subprocess.run(words + ["-G", "Unix Makefiles"], cwd=SOURCE_DIR,
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            built = targets_built_by_default(build_dir)
            self.assertFalse(os.path.exists(os.path.join(build_dir, "tests")),
                             "the configuration has tests")
        self.assertTrue({"krwmlflash", "krwmladmin"} <= built, built)
        self.assertEqual(built & TEST_PROGRAMS, set())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
