# A hostile web server on 127.0.0.1 for the isolation test: serves the remote frame's pages from
# a folder, answers every "/attach-…" path as a file to be saved ("Content-Disposition:
# attachment"), and appends the path of every request it gets to a log, so that the test can
# tell whether anything leaked to it. Prints its port on the first line.
# Usage: hostile_server.py <pages folder> <request log>
import http.server
import os
import sys

pages, log_path = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + "\n")
        path = self.path.split("?")[0]
        if path.startswith("/attach-"):
            body = b"<!doctype html><script>document.title = 'saved';</script>"
            self.answer(body, "text/html", [("Content-Disposition",
                                            'attachment; filename="%s.html"' % path[1:])])
            return
        file = os.path.join(pages, os.path.basename(path))
        if path.endswith(".html") and os.path.isfile(file):
            with open(file, "rb") as page:
                self.answer(page.read(), "text/html; charset=utf-8", [])
            return
        self.answer(b"", "text/plain", [], status=404)

    def answer(self, body, kind, headers, status=200):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
