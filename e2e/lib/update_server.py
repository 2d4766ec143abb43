"""A loopback stand-in for the update server: it serves the Linux update document on the port the
test's shell script chose (MQ_TEST_UPDATE_PORT) and records every path asked for. Each answer waits
until `UpdateServer.answer` is set; it is set from the start, so a test that clears it holds the
next answers back (at most 8 s, well inside the check's own 10 s)."""
import http.server
import json
import os
import threading

DOCUMENT = "/online/update/version-linux.json"


class UpdateServer(http.server.BaseHTTPRequestHandler):
    requests = []
    answer = threading.Event()
    answer.set()

    def do_GET(self):
        UpdateServer.requests.append(self.path)
        UpdateServer.answer.wait(8)
        if self.path != DOCUMENT:
            self.send_error(404)
            return
        body = json.dumps({"version": "2.4.0", "download_url": "https://downloads.example.invalid/mq-2.4.0"}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_update_server():
    """Serves on a thread of its own; answers the server, for shutdown()."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(os.environ["MQ_TEST_UPDATE_PORT"])), UpdateServer)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
