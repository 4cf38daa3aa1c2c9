"""Runs one Linux program for a Windows test program under Wine, which cannot wait for or end the
programs it starts on the Unix side itself.

    unix_child.py GUARD_PORT LOG_FOLDER WORKING_FOLDER -- PROGRAM ARGUMENTS...

Connects back to the test on 127.0.0.1:GUARD_PORT, runs the program in a session of its own with its
output in LOG_FOLDER/stdout and LOG_FOLDER/stderr, and sends its exit status as a line (a negative
signal number when a signal ended it). Anything the test sends, or the test's end, kills the program
and everything it started.
"""
import os
import signal
import socket
import subprocess
import sys
import threading


def main():
    guard_port, log_folder, working_folder = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    argv = sys.argv[sys.argv.index("--") + 1:]
    guard = socket.create_connection(("127.0.0.1", guard_port))
    # Wine hands over a Windows search path; Linux programs are looked up in the usual places too.
    os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/local/bin:/usr/bin:/bin"
    with open(os.path.join(log_folder, "stdout"), "wb") as out, open(os.path.join(log_folder, "stderr"), "wb") as err:
        try:
            child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                     cwd=working_folder or None, start_new_session=True)
        except OSError as error:
            err.write(str(error).encode())
            err.flush()
            guard.sendall(b"127\n")
            return

    def end_when_asked():
        try:
            guard.recv(1)
        except OSError:
            pass
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except OSError:
            pass

    threading.Thread(target=end_when_asked, daemon=True).start()
    status = child.wait()
    try:
        guard.sendall(f"{status}\n".encode())
    except OSError:
        pass


if __name__ == "__main__":
    main()
