"""FTP peer for the tests: serves ROOT to USER/PASSWORD on 127.0.0.1, a free port.

Usage: ftp_server.py ROOT USER PASSWORD COMMAND_LOG [--refuse-active] [--cut-once]
Prints the port on the first line of stdout once it listens. Every command received goes to
COMMAND_LOG, one per line (the argument of PASS is left out). With --refuse-active the PORT and
EPRT commands are answered with an error, so a client in active mode gets no data connection.
With --cut-once the first RETR of each file sends only its first half.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, command_log = sys.argv[1:5]
refuse_active = "--refuse-active" in sys.argv[5:]
cut_once = "--cut-once" in sys.argv[5:]
cut_done = set()


class LoggingHandler(FTPHandler):
    def on_connect(self):
        with open(command_log, "a", encoding="utf-8") as log:
            log.write("CONNECT\n")

    def pre_process_command(self, line, cmd, arg):
        with open(command_log, "a", encoding="utf-8") as log:
            log.write(cmd if cmd == "PASS" or not arg else cmd + " " + arg)
            log.write("\n")
        super().pre_process_command(line, cmd, arg)

    def ftp_PORT(self, line):
        if refuse_active:
            self.respond("500 Active mode refused.")
            return
        super().ftp_PORT(line)

    def ftp_RETR(self, file):
        if not cut_once or file in cut_done or self._restart_position:
            return super().ftp_RETR(file)
        cut_done.add(file)
        with open(file, "rb") as whole:
            data = whole.read()
        self.push_dtp_data(data[: len(data) // 2], isproducer=False, cmd="RETR")
        return file

    def ftp_EPRT(self, line):
        if refuse_active:
            self.respond("500 Active mode refused.")
            return
        super().ftp_EPRT(line)


logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
LoggingHandler.authorizer = authorizer
LoggingHandler.timeout = 30
LoggingHandler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), LoggingHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
