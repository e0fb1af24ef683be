#!/usr/bin/env python3
"""make demo's start-up, run in a network namespace of its own (port 7777 is
fixed, so the rows need the whole loopback): with the port free, with another
program on the demo's first address, and with the port taken everywhere. In
the dialog's place a stand-in client reads the address the demo's settings
give and rescues the sample through rescue-send, which only the demo's own
simulated MCU can answer."""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import unittest

ARGS = None

CLIENT = """#!/bin/sh
conf="$XDG_CONFIG_HOME/Local AppWizard-Generated Applications/Rescue Client for ZentroMax.conf"
ip=$(sed -n 's/^ip=//p' "$conf")
file=$(sed -n 's/^filename=//p' "$conf")
address=$(( (ip >> 24) & 255 )).$(( (ip >> 16) & 255 )).$(( (ip >> 8) & 255 )).$(( ip & 255 ))
status=0
"{send}" --connect-timeout 5 --grant-timeout 5 "$file" "$address" > "{out}/send.txt" 2>&1 || status=$?
echo "$address $status" > "{out}/client.txt"
"""


class DemoStartTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name
        self.client = os.path.join(self.dir, "client.sh")
        with open(self.client, "w") as f:
            f.write(CLIENT.format(send=ARGS.send, out=self.dir))
        os.chmod(self.client, 0o755)
        self.listeners = []

    def tearDown(self):
        for s in self.listeners:
            s.close()
        self.scratch.cleanup()

    def listen(self, address):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((address, 7777))
        s.listen(8)
        s.setblocking(False)
        self.listeners.append(s)
        return s

    def run_demo(self, demo_dir=None):
        demo_dir = demo_dir or os.path.join(self.dir, "demo")
        return subprocess.run(
            [ARGS.script, "--client", self.client, "--demo-dir", demo_dir, ARGS.build_dir],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, timeout=120)

    def client_saw(self):
        with open(os.path.join(self.dir, "client.txt")) as f:
            address, status = f.read().split()
        return address, int(status)

    def assert_untouched(self, listener):
        with self.assertRaises(BlockingIOError, msg="the foreign listener was contacted"):
            listener.accept()

    def test_free_port_points_the_dialog_at_127_0_0_1(self):
        run = self.run_demo()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.client_saw(), ("127.0.0.1", 0))
        self.assertNotIn("taken", run.stdout + run.stderr)

    def test_taken_first_address_moves_the_demo_and_the_dialog(self):
        foreign = self.listen("127.0.0.1")
        run = self.run_demo()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.client_saw(), ("127.0.0.2", 0))
        self.assertIn("127.0.0.1:7777 is taken by another program", run.stdout)
        self.assert_untouched(foreign)

    def test_an_earlier_demo_address_is_replaced_and_other_settings_kept(self):
        demo_dir = os.path.join(self.dir, "demo")
        conf_dir = os.path.join(demo_dir, "config", "Local AppWizard-Generated Applications")
        os.makedirs(conf_dir)
        sample = os.path.join(self.dir, "mine.hvp")
        with open(sample, "wb") as f:
            f.write(os.urandom(5000))
        conf = os.path.join(conf_dir, "Rescue Client for ZentroMax.conf")
        with open(conf, "w") as f:
            f.write("[options]\nfilename=%s\nhistory=false\nip=2130706441\n" % sample)
        run = self.run_demo(demo_dir)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.client_saw(), ("127.0.0.1", 0))
        with open(conf) as f:
            self.assertEqual(f.read(), "[options]\nfilename=%s\nhistory=false\nip=2130706433\n" % sample)

    def test_port_taken_everywhere_stops_before_the_dialog(self):
        self.listen("0.0.0.0")
        run = self.run_demo()
        self.assertEqual(run.returncode, 1)
        self.assertIn("port 7777 is taken on 127.0.0.1 to 127.0.0.9 by another program", run.stderr)
        self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "client.txt")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--send", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
