#!/usr/bin/env python3
"""The include check on small trees of its own: each broken rule makes it fail and names the include; what
the rules allow passes."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-includes.py")


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


# Headers every case may include.
BASE = {
    "platform/runtime/Clock.h": "#pragma once\n",
    "platform/runtime/testing/FakeClock.h": '#include "platform/runtime/Clock.h"\n',
    "server-core/Service.h": '#include "platform/runtime/Clock.h"\n',
    "server-core/tests/Fixture.h": '#include "server-core/Service.h"\n',
    "rendezvous/Store.h": '#include "server-core/Service.h"\n',
    "web-bridge/tests/Harness.h": "#pragma once\n",
    "server-app/model/Model.h": "#pragma once\n",
}


class IncludeCheck(unittest.TestCase):
    def assertFails(self, files, *named):
        status, output = run_check({**BASE, **files})
        self.assertEqual(status, 1, output)
        for text in named:
            self.assertIn(text, output)

    def test_what_the_rules_allow_passes(self):
        status, output = run_check(
            {
                **BASE,
                # A folder's own tests/ header, a lower layer's testing/ header, a relative include.
                "server-core/tests/ServiceTests.cpp": '#include "server-core/tests/Fixture.h"\n'
                '#include "platform/runtime/testing/FakeClock.h"\n#include "Fixture.h"\n#include <vector>\n',
                # A folder's own tests reach a higher layer's real part.
                "server-core/tests/LockOutTests.cpp": '#include "rendezvous/Store.h"\n',
                # The benchmarks use everything, a folder's testing/ header included.
                "bench/Benchmark.cpp": '#include "rendezvous/Store.h"\n',
                "tools/notes.txt": "not a source\n",
            }
        )
        self.assertEqual((status, output), (0, ""))

    def test_another_folders_tests_header_fails(self):
        for where in ("server-app/model/tests/UITests.cpp", "bench/WebBenchmark.cpp", "web-bridge/fuzz/Fuzz.cpp"):
            with self.subTest(where=where):
                self.assertFails(
                    {where: '#include "web-bridge/tests/Harness.h"\n'},
                    f'{where}:1: "web-bridge/tests/Harness.h": another folder\'s tests/ header',
                )

    def test_a_relative_climb_into_a_tests_folder_fails(self):
        self.assertFails(
            {"web-bridge/testing/Support.h": '#include "../tests/Harness.h"\n'},
            'web-bridge/testing/Support.h:1: "../tests/Harness.h": another folder\'s tests/ header',
        )

    def test_an_include_that_climbs_the_layer_order_fails(self):
        cases = {
            # A library, the layer's test support, and a lower role of the platform.
            "server-core/Login.h": "server-core includes rendezvous",
            "server-core/testing/Fake.h": "server-core includes rendezvous",
            "platform/runtime/Timer.cpp": "platform/runtime includes rendezvous",
        }
        for path, text in cases.items():
            with self.subTest(path=path):
                self.assertFails({path: '\n#include "rendezvous/Store.h"\n'}, f"{path}:2:", text)
        self.assertFails(
            {"platform/log/Log.cpp": '#include "platform/runtime/Clock.h"\n'},
            "platform/log includes platform/runtime, a higher layer",
        )

    def test_a_split_folders_parts_keep_their_order(self):
        # The application's model is below its shell: the shell uses the model, never the other way.
        status, output = run_check(
            {**BASE, "server-app/shell/Window.cpp": '#include "server-app/model/Model.h"\n'})
        self.assertEqual((status, output), (0, ""))
        self.assertFails(
            {"server-app/model/Model.cpp": '#include "server-app/shell/Window.h"\n',
             "server-app/shell/Window.h": "#pragma once\n"},
            'server-app/model/Model.cpp:1: "server-app/shell/Window.h": server-app/model includes '
            "server-app/shell, a higher layer",
        )

    def test_a_folder_outside_the_layer_order_fails(self):
        self.assertFails(
            {"newcomponent/Thing.cpp": '#include "platform/runtime/Clock.h"\n'},
            "newcomponent/Thing.cpp: its folder has no place in the layer order",
        )


if __name__ == "__main__":
    unittest.main()
