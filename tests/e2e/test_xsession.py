"""The X sessions of the other tests leave no process behind: not when starting one fails,
not when a test fails inside one, not when the test process itself is killed."""
import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, end, first_line, main, spawn  # noqa: E402

# A test process of its own that starts a session and a program in it, prints their pids
# and then fails, or waits to be killed.
TEST_PROCESS = """
import json, sys, time
sys.path.insert(0, sys.argv[1])
from xsession import XSession
with XSession() as x:
    x.start("sleep", ["300"])
    print(json.dumps([proc.pid for proc in x.procs]), flush=True)
    if sys.argv[2] == "fails":
        raise AssertionError("a failing test")
    time.sleep(300)
"""


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class XSessionTest(unittest.TestCase):
    def test_a_start_that_fails_ends_what_it_started(self):
        session = XSession(window_manager=["sleep", "300"], wm_timeout=2)
        with self.assertRaisesRegex(TimeoutError, "window manager"):
            with session:
                self.fail("a window manager that never takes the root window is not ready")
        self.assertEqual(len(session.procs), 2, "the X server and the window manager")
        self.assertEqual(session.procs[1].args[-2:], ["sleep", "300"])
        for proc in session.procs:
            self.assertIsNotNone(proc.returncode, proc.args)
            self.assertFalse(alive(proc.pid), proc.args)

    def test_a_test_that_fails_or_is_killed_leaves_no_process(self):
        for ending in ("fails", "killed"):
            with self.subTest(ending=ending):
                test = spawn([sys.executable, "-c", TEST_PROCESS, os.path.dirname(__file__), ending],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.addCleanup(end, test)
                line = first_line(test.stdout, "the test process's session", 90)
                if not line:
                    test.wait(timeout=30)
                    self.fail(test.stderr.read())
                pids = json.loads(line)
                self.addCleanup(self.kill_leftovers, pids)
                self.assertEqual(len(pids), 3, "the X server, the window manager and the program")
                if ending == "killed":
                    test.kill()
                self.assertNotEqual(test.wait(timeout=30), 0)
                deadline = time.monotonic() + 30
                while any(map(alive, pids)) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual([pid for pid in pids if alive(pid)], [])

    @staticmethod
    def kill_leftovers(pids):
        # Only what a failed check above left running, all started by this test.
        for pid in filter(alive, pids):
            os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    main()
