"""FTP peer for the tests: serves ROOT to USER/PASSWORD on 127.0.0.1, a free port.

Usage: ftp_server.py ROOT USER PASSWORD COMMAND_LOG
Prints the port on the first line of stdout once it listens. Every command received goes to
COMMAND_LOG, one per line (the argument of PASS is left out).
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, command_log = sys.argv[1:5]


class LoggingHandler(FTPHandler):
    def on_connect(self):
        with open(command_log, "a", encoding="utf-8") as log:
            log.write("CONNECT\n")

    def pre_process_command(self, line, cmd, arg):
        with open(command_log, "a", encoding="utf-8") as log:
            log.write(cmd if cmd == "PASS" or not arg else cmd + " " + arg)
            log.write("\n")
        super().pre_process_command(line, cmd, arg)


logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
LoggingHandler.authorizer = authorizer
LoggingHandler.timeout = 30
LoggingHandler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), LoggingHandler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
