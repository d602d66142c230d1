#!/usr/bin/env python3
"""scripts/check-include-cycles on small planted trees: it must fail on every kind of circle and pass
on a tree without one."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parent.parent / "scripts" / "check-include-cycles"

# Each case: files of a tree (path -> text), the exit status expected, lines the report must hold.
CASES = {
    "two units through their .cpp files": (
        {
            "a/A.h": "class TA {};\n",
            "a/A.cpp": '#include "a/A.h"\n#include "a/B.h"\n',
            "a/B.h": "class TB {};\n",
            "a/B.cpp": '#include "a/B.h"\n\n#include "a/A.h"\n',
        },
        1,
        ["include cycle among 2 units: a/A, a/B", "a/A -> a/B -> a/A", "a/B includes a/A.h at a/B.cpp:3"],
    ),
    "a longer circle across folders": (
        {
            "x/One.h": '#include "y/Two.h"\n',
            "y/Two.h": "#pragma once\n",
            "y/Two.cpp": '#include "y/Two.h"\n#include "z/Three.h"\n',
            "z/Three.h": "#pragma once\n",
            "z/Three.cpp": '  #  include "x/One.h"\n',
        },
        1,
        ["include cycle among 3 units: x/One, y/Two, z/Three", "x/One -> y/Two -> z/Three -> x/One"],
    ),
    "a .cpp without a header counts for the class it implements": (
        {
            "m/Wizard.h": "class TWizard {\n  void run();\n};\n",
            "m/Wizard.cpp": '#include "m/Wizard.h"\n',
            "m/WizardRun.cpp": '#include "m/Wizard.h"\n#include "m/Page.h"\nvoid TWizard::run() {}\n',
            "m/Page.h": "class TPage {};\n",
            "m/Page.cpp": '#include "m/Page.h"\n#include "m/Wizard.h"\n',
        },
        1,
        ["m/Page -> m/Wizard -> m/Page", "m/Wizard includes m/Page.h at m/WizardRun.cpp:2"],
    ),
    "includes one way only, of its own header and of files elsewhere": (
        {
            "a/A.h": '#include "a/B.h"\n#include <vector>\n#include "generated/Version.h"\n',
            "a/A.cpp": '#include "a/A.h"\n// #include "a/C.h" is not needed here\n',
            "a/B.h": "class TB {};\n",
            "a/B.cpp": '#include "a/B.h"\n#include "a/C.h"\n',
            "a/C.h": "class TC;\nclass TC {};\n",
        },
        0,
        ["no include cycles among the 3 units"],
    ),
}


class CheckIncludeCyclesTest(unittest.TestCase):
    def test_planted_trees(self):
        for name, (files, status, lines) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    (pathlib.Path(root) / path).parent.mkdir(parents=True, exist_ok=True)
                    (pathlib.Path(root) / path).write_text(text)
                run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                for line in lines:
                    self.assertIn(line, run.stdout)

    def test_missing_tree_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as root:
            run = subprocess.run([sys.executable, CHECKER, pathlib.Path(root) / "none"], capture_output=True)
            self.assertEqual(run.returncode, 2)


if __name__ == "__main__":
    unittest.main()
