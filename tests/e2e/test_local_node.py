"""What the menu starts, zelk-launch, in a network of the test's own: it starts the local
node when nothing answers on the wallet's port, and the node ends once no launcher wants
it, however the wallet or the launcher ended; a node that answers already is used and
kept; each bad case gives one line on standard error and the wallet goes on.

The launcher runs from a folder of the test's own, as it runs from the package's: beside
it the build's node, and as "zelk-wallet" the wallet's probe, whose frames it reports."""
import os
import shutil
import signal
import socket
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, click, end, main, own_network, spawn, wait_shown  # noqa: E402
from xsession import Shown  # noqa: E402
from menu_start import PORT, Lines, port_answers  # noqa: E402

WALLET = "wallet_probe"  # the wallet's process, as it names itself
WAIT = 20  # seconds: a process that is to end, ends well within this


def children(pid):
    """The pids of `pid`'s children, by name."""
    found = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                for child in f.read().split():
                    with open(f"/proc/{child}/comm") as comm:
                        found[int(child)] = comm.read().strip()
        except FileNotFoundError:
            pass
    return found


def alive(pid):
    """Whether `pid` runs (a zombie no longer does)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def stop(pid):
    if alive(pid):
        os.kill(pid, signal.SIGKILL)


def write_script(path, text):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + text + "\n")
    os.chmod(path, stat.S_IRWXU)


class LocalNodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        own_network()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelk-launch-")
        self.addCleanup(shutil.rmtree, self.folder)
        # A copy: the launcher finds its programs beside the file it runs from.
        shutil.copy(os.environ["ZELK_LAUNCH"], os.path.join(self.folder, "zelk-launch"))
        os.symlink(os.environ["ZELK_DEVNODE"], os.path.join(self.folder, "zelk-devnode"))
        write_script(os.path.join(self.folder, "zelk-wallet"), f'exec "{os.environ["ZELK_PROBE"]}" --every-frame')
        self.state = os.path.join(self.folder, "state")
        self.log = os.path.join(self.state, "zelk-wallet", "devnode.log")
        self.x = XSession()
        self.x.__enter__()
        self.addCleanup(self.x.close)
        self.assertFalse(port_answers(), "the test's own network has a node already")

    def launch(self, *args):
        """The launcher as the menu starts it: its process, the wallet's frames, its
        standard error, and the window, once the wallet's first frame is out."""
        proc = self.x.start(os.path.join(self.folder, "zelk-launch"), list(args), env={"XDG_STATE_HOME": self.state})
        shown = Shown(proc)
        errors = Lines(proc.stderr)
        window = self.x.find_window("ZELK Wallet")
        wait_shown(self.x, shown, "first frame", lambda s: "Wallet Overview" in s["central"])
        return proc, shown, errors, window

    def node_of(self, launcher):
        """The node the launcher started: its child other than the wallet."""
        nodes = []

        def started():
            nodes[:] = [pid for pid, name in children(launcher.pid).items() if name == "zelk-devnode"]
            return bool(nodes) and port_answers()
        self.x.wait_for(started, "the launcher's node, answering", WAIT)
        self.addCleanup(stop, nodes[0])  # should it outlive the test
        return nodes[0]

    def wallet_of(self, launcher):
        (pid,) = [pid for pid, name in children(launcher.pid).items() if name == WALLET]
        return pid

    def gone(self, *pids):
        self.x.wait_for(lambda: not any(alive(pid) for pid in pids), f"the end of {pids}", WAIT)

    def close(self, proc, window):
        self.x.run("wmctrl", "-i", "-c", window, check=True)
        self.assertEqual(proc.wait(timeout=WAIT), 0)

    def test_the_node_it_starts_mines_pays_and_ends_with_the_wallet(self):
        proc, shown, errors, window = self.launch()
        node = self.node_of(proc)
        click(self.x, window, shown, "⛏️ Mining")
        click(self.x, window, shown, "Easy")
        click(self.x, window, shown, "▶️ Start Mining")
        wait_shown(self.x, shown, "a block found", lambda s: any(t.startswith("Blocks Found: ") and
                                                                 t != "Blocks Found: 0" for t in s["central"]), 60)
        click(self.x, window, shown, "⏹️ Stop Mining")
        click(self.x, window, shown, "📊 Overview")
        click(self.x, window, shown, "🔄 Refresh Balance")
        wait_shown(self.x, shown, "the mined balance",
                   lambda s: s["status"] and s["status"][0].startswith("Balance: ") and
                   s["status"][0] != "Balance: 0.00000000 ZELK")
        self.close(proc, window)
        self.gone(node)
        self.assertEqual(errors.now(), [])
        with open(self.log) as f:
            self.assertIn(f"zelk-devnode listening on http://127.0.0.1:{PORT}/api", f.read())

    def test_a_killed_wallet_or_launcher_leaves_no_process(self):
        for victim in ("wallet", "launcher"):
            with self.subTest(victim=victim):
                proc, shown, errors, window = self.launch()
                node, wallet = self.node_of(proc), self.wallet_of(proc)
                os.kill(wallet if victim == "wallet" else proc.pid, signal.SIGKILL)
                self.gone(proc.pid, wallet, node)
                self.assertFalse(port_answers())
                end(proc)

    def test_a_node_that_answers_already_is_used_and_kept(self):
        own = spawn([os.environ["ZELK_DEVNODE"], "--port", str(PORT)], stdout=open(os.devnull, "w"),
                    stderr=open(os.path.join(self.folder, "own.log"), "w"))
        self.addCleanup(end, own)
        self.x.wait_for(port_answers, "our own node", WAIT)
        proc, shown, errors, window = self.launch()
        # Its node found ours there and ended: the launcher's one child is the wallet.
        self.x.wait_for(lambda: "zelk-devnode" not in children(proc.pid).values(), "the launcher's node to give way",
                        WAIT)
        click(self.x, window, shown, "🔄 Refresh Balance")
        with open(os.path.join(self.folder, "own.log")) as log:
            self.x.wait_for(lambda: "/balance 200" in log.read(), "the balance request at our own node", WAIT)
        self.close(proc, window)
        time.sleep(2)  # the time a node of the launcher's own takes to end, many times over
        self.assertIsNone(own.poll())
        self.assertTrue(port_answers())
        self.assertEqual(errors.now(), [])

    def test_a_second_wallet_keeps_the_node_of_the_first(self):
        first, _, first_errors, first_window = self.launch()
        node = self.node_of(first)
        second, second_shown, _, _ = self.launch()
        second_window = self.x.run("xdotool", "search", "--onlyvisible", "--name", "^ZELK Wallet$").stdout.split()
        second_window = next(w for w in second_window if w != first_window)
        self.close(first, first_window)
        time.sleep(2)
        self.assertTrue(alive(node))
        click(self.x, second_window, second_shown, "🔄 Refresh Balance")
        self.close(second, second_window)
        self.gone(node)
        self.assertEqual(first_errors.now(), [])

    def test_a_port_held_by_another_program_gives_one_line(self):
        listener = socket.create_server(("127.0.0.1", PORT))  # accepts, and never answers
        self.addCleanup(listener.close)
        proc, shown, errors, window = self.launch()
        self.x.wait_for(lambda: errors.now(), "the launcher's line", WAIT)
        self.assertEqual(errors.now(), [
            f"zelk-launch: the local node was not started: 127.0.0.1:{PORT} is taken by a program that is not a "
            f"ZELK node; the wallet goes on without a node (log: {self.log})"])
        self.assertNotIn("zelk-devnode", children(proc.pid).values())
        click(self.x, window, shown, "🔄 Refresh Balance")
        wait_shown(self.x, shown, "the click taken", lambda s: "🔄 Refreshing..." in s["status"])
        self.close(proc, window)
        self.assertEqual(len(errors.now()), 1)

    def test_the_option_off_starts_no_node(self):
        proc, shown, errors, window = self.launch("--no-local-node")
        # The frame above came from the wallet, which the launcher starts last.
        self.assertEqual(list(children(proc.pid).values()), [WALLET])
        self.assertFalse(port_answers())
        self.assertFalse(os.path.exists(self.state))
        self.close(proc, window)

    def test_a_node_that_ends_is_reported_once_and_not_started_again(self):
        proc, shown, errors, window = self.launch()
        node = self.node_of(proc)
        os.kill(node, signal.SIGSEGV)
        self.x.wait_for(lambda: errors.now(), "the launcher's line", WAIT)
        self.assertEqual(errors.now(), [
            "zelk-launch: the local node ended (signal 11 (Segmentation fault)) and is not started again; "
            f"the wallet goes on without it (log: {self.log})"])
        click(self.x, window, shown, "🔄 Refresh Balance")  # the wallet still draws and takes clicks
        self.assertFalse(port_answers())
        self.assertEqual(list(children(proc.pid).values()), [WALLET])
        self.close(proc, window)
        self.assertEqual(len(errors.now()), 1)

    def test_a_node_that_cannot_start_gives_one_line(self):
        node = os.path.join(self.folder, "zelk-devnode")
        cases = (
            ("missing", None, f"zelk-launch: the local node was not started: cannot run {node}: "
                              f"No such file or directory (log: {self.log})"),
            ("failing", "echo 'zelk-devnode: no memory' >&2; exit 5",
             f"zelk-launch: the local node did not start (exit status 5); the wallet goes on without it "
             f"(log: {self.log})"),
            ("silent", "exec sleep 60",
             "zelk-launch: the local node did not listen within 10 s and was ended; the wallet goes on without it "
             f"(log: {self.log})"),
        )
        for name, script, line in cases:
            with self.subTest(node=name):
                if os.path.lexists(node):
                    os.remove(node)
                if script:
                    write_script(node, script)
                started = time.monotonic()
                proc, shown, errors, window = self.launch()
                self.x.wait_for(lambda: errors.now(), "the launcher's line", WAIT)
                self.assertEqual(errors.now(), [line])
                self.assertNotIn("zelk-devnode", children(proc.pid).values())
                self.assertLess(time.monotonic() - started, 10 + WAIT)
                self.close(proc, window)
                self.assertEqual(len(errors.now()), 1)


if __name__ == "__main__":
    main()
