#!/usr/bin/env python3
"""velorn-ctl against every finite reply of the hostile service: a reply it
prints is JSON that a strict parser reads, and every text in it is the
service's own, byte for byte; a refused reply leaves standard output empty.

    ctl_json_test.py VELORN_CTL
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_service  # noqa: E402


def texts(value, found):
    if isinstance(value, str):
        found.add(value)
    elif isinstance(value, list):
        for item in value:
            texts(item, found)
    elif isinstance(value, dict):
        for item in value.values():  # the keys are the protocol's, not the service's
            texts(item, found)
    return found


def strict(text):
    def refuse(constant):
        raise ValueError(f"not JSON: {constant}")
    return json.loads(text, parse_constant=refuse)


def main():
    ctl = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        socket = os.path.join(work, "control.sock")
        row_file = os.path.join(work, "row")
        log = os.path.join(work, "log")
        with open(row_file, "w") as f:
            f.write("ordinary\n")
        service = subprocess.Popen([sys.executable, hostile_service.__file__, socket, row_file, log])
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(socket):
                if time.monotonic() > deadline:
                    sys.exit("FAIL: the hostile service did not start")
                time.sleep(0.05)
            for row in hostile_service.FINITE_ROWS:
                with open(row_file, "w") as f:
                    f.write(row + "\n")
                run = subprocess.run([ctl, "--socket", socket, "status"], capture_output=True,
                                     timeout=120)
                sent = strict(hostile_service.REPLIES[row]())
                if run.returncode != 0:
                    if run.stdout or not run.stderr:
                        failures.append(f"{row}: refused, yet stdout {run.stdout[:80]!r}")
                    print(f"{row}: refused")
                    continue
                try:
                    printed = strict(run.stdout.decode("utf-8"))
                except ValueError as error:
                    failures.append(f"{row}: not JSON: {error}: {run.stdout[:200]!r}")
                    continue
                foreign = texts(printed, set()) - texts(sent, set())
                if foreign:
                    failures.append(f"{row}: texts the service never sent: {sorted(foreign)[:3]!r}")
                shown = run.stdout.decode("utf-8")
                if any(0x7f <= ord(c) <= 0x9f or ord(c) < 0x20 and c != "\n" for c in shown):
                    failures.append(f"{row}: a raw control character reached the terminal")
                print(f"{row}: printed")
            if "controls_in_status" not in hostile_service.FINITE_ROWS:
                failures.append("the row with controls in a reply is missing")
        finally:
            service.kill()
            service.wait()
    for failure in failures:
        print("FAIL:", failure)
    passed = len(hostile_service.FINITE_ROWS) - len(failures)
    print(f"ctl_json: {passed} rows passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
