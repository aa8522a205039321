#pragma once
// A few lines of Python's http.server, started by the AI help tests on 127.0.0.1 and stopped with
// them. The first part of the request path picks the answer's shape (text, parts, wrong, raw,
// array, notjson, badutf8, unauthorized, big, stall, redirect); every request is recorded with its
// path, headers and body.

#include "mail_test_servers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace kelvoran::test {

inline constexpr const char* kAiTestServerScript = R"PY(
import http.server, json, os, sys, time
log_dir = sys.argv[1]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        record = {"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()},
                  "body": body.decode("utf-8", "replace")}
        name = os.path.join(log_dir, "request_%04d.json" % len(os.listdir(log_dir)))
        with open(name + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(name + ".tmp", name)
        shape = self.path.split("/")[1]
        status, payload, extra = 200, b"", {}
        if shape == "text":
            payload = json.dumps({"output_text": "  Use the Measure tab.  ",
                                  "output": [{"content": [{"type": "output_text", "text": "not this"}]}]}).encode()
        elif shape == "parts":
            payload = json.dumps({"output_text": "", "output": [
                {"type": "reasoning"},
                {"content": [{"type": "output_text", "text": "First line."},
                             {"type": "refusal", "text": "never"},
                             {"type": "text", "text": "Second line."},
                             {"type": "output_text", "text": ""}]}]}).encode()
        elif shape == "wrong":
            payload = json.dumps({"output_text": 7, "output": [
                3, {"content": "x"}, {"content": [{"type": "output_text", "text": 5}, "str", None]}]}).encode()
        elif shape == "raw":
            payload = b'{"id": "resp_1", "output": []}'
        elif shape == "array":
            payload = b"[1, 2]"
        elif shape == "notjson":
            payload = b"<html>busy</html>"
        elif shape == "badutf8":
            payload = b'{"output_text": "caf\xc3\xa9 \xff ok"}'
        elif shape == "unauthorized":
            status = 401
            payload = ('{"error": "' + "\u00e4" * 1200 + '"}').encode()
        elif shape == "redirect":
            status = 302
            extra["Location"] = "http://127.0.0.1:9/elsewhere"
        elif shape == "stall":
            time.sleep(30)
        elif shape == "big":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(100 * 1024 * 1024))
            self.end_headers()
            chunk = b" " * 65536
            try:
                for _ in range(1600):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        for key, value in extra.items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
)PY";

class AiTestServer
{
public:
    AiTestServer()
    {
        log_dir_ = dir_.path() + QStringLiteral("/requests");
        QDir().mkpath(log_dir_);
        const QString script = dir_.path() + QStringLiteral("/ai_server.py");
        QFile file(script);
        if (file.open(QIODevice::WriteOnly))
            file.write(kAiTestServerScript);
        file.close();
        port_ = kelvoran::test::start_port_announcing_peer(process_, {script, log_dir_}, &error_);
    }

    ~AiTestServer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    AiTestServer(const AiTestServer&) = delete;
    AiTestServer& operator=(const AiTestServer&) = delete;

    bool running() const { return port_ > 0; }
    QString error() const { return error_; }
    // The base address whose answers have the given shape.
    QString base(const QString& shape) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(shape);
    }

    // The requests so far, oldest first: {"path", "headers" (lower-case names), "body"}.
    std::vector<QJsonObject> requests() const
    {
        std::vector<QJsonObject> out;
        for (const QString& name : QDir(log_dir_).entryList({QStringLiteral("request_*.json")}, QDir::Files,
                                                            QDir::Name)) {
            QFile file(log_dir_ + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly))
                out.push_back(QJsonDocument::fromJson(file.readAll()).object());
        }
        return out;
    }

private:
    QTemporaryDir dir_;
    QString log_dir_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};

} // namespace kelvoran::test
