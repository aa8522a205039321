#!/usr/bin/env python3
"""A few-line SMTP peer whose replies the test chooses: stalls, drops and chosen codes.

Usage: scripted_smtp.py CONFIG.json. Prints "PORT <n>" once it listens on 127.0.0.1. The config
holds "tls" ("none", "implicit" or "starttls"), "cert" and "key", "events" (a file that gets one
line per connection, login and accepted message, written before the reply that follows it), and
"replies": per command (GREETING, EHLO, STARTTLS, AUTH, NOOP, MAIL, RCPT, DATA, DATA_END, QUIT) a
reply text, "stall" (no reply, ever) or "close" (drop the connection), or a list of them used one
per occurrence (the last one repeats). "drop_after" closes the connection after that many bytes
of a message's content; "stall_after" stops reading there (event STALLED) and never goes on.
"message_delay" waits that many seconds before accepting each message, so that a test can act
between two messages however loaded the machine is.
"""
import json, os, socket, ssl, sys, threading, time

config = json.load(open(sys.argv[1]))
lock = threading.Lock()
counts = {}


def event(text):
    with lock:
        with open(config["events"], "a") as f:
            f.write(text + "\n")
            f.flush()
            os.fsync(f.fileno())


def reply_for(key, default):
    value = config.get("replies", {}).get(key, default)
    if isinstance(value, list):
        with lock:
            n = counts.get(key, 0)
            counts[key] = n + 1
        value = value[min(n, len(value) - 1)]
    return value


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(config["cert"], config["key"])
    return ctx


class Closed(Exception):
    pass


def serve(sock):
    tls = config.get("tls", "none")
    upgraded = tls == "implicit"
    if tls == "implicit":
        sock = context().wrap_socket(sock, server_side=True)
    reader = sock.makefile("rb")

    def send(key, default):
        value = reply_for(key, default)
        if value == "stall":
            time.sleep(3600)
        if value == "close":
            raise Closed()
        sock.sendall(value.encode() + b"\r\n")
        return value

    def line():
        data = reader.readline()
        if not data:
            raise Closed()
        return data.rstrip(b"\r\n").decode("utf-8", "replace")

    try:
        send("GREETING", "220 scripted ready")
        while True:
            command = line()
            verb = command.split(" ")[0].upper()
            if verb in ("EHLO", "HELO"):
                lines = ["scripted"]
                if tls == "starttls" and not upgraded:
                    lines.append("STARTTLS")
                lines += ["AUTH PLAIN", "SIZE 104857600"]
                send("EHLO", "\r\n".join(("250-" if i < len(lines) - 1 else "250 ") + t for i, t in enumerate(lines)))
            elif verb == "STARTTLS":
                if send("STARTTLS", "220 go ahead").startswith("220"):
                    sock = context().wrap_socket(sock, server_side=True)
                    reader = sock.makefile("rb")
                    upgraded = True
            elif verb == "AUTH":
                if len(command.split(" ")) < 3:
                    sock.sendall(b"334 \r\n")
                    line()
                event("AUTH")
                send("AUTH", "235 2.7.0 accepted")
            elif verb == "DATA":
                if send("DATA", "354 go ahead").startswith("354"):
                    size = 0
                    drop = config.get("drop_after")
                    stall = config.get("stall_after")
                    while True:
                        data = reader.readline()
                        if not data:
                            raise Closed()
                        size += len(data)
                        if drop is not None and size >= drop:
                            raise Closed()
                        if stall is not None and size >= stall:
                            event("STALLED")
                            time.sleep(3600)
                        if data == b".\r\n":
                            break
                    event("MESSAGE")
                    time.sleep(float(config.get("message_delay", 0)))
                    send("DATA_END", "250 2.0.0 queued")
            elif verb in ("NOOP", "MAIL", "RCPT", "QUIT", "RSET"):
                send(verb, "221 bye" if verb == "QUIT" else "250 ok")
                if verb == "QUIT":
                    event("QUIT")
                    break
            else:
                sock.sendall(b"502 unknown\r\n")
    except (Closed, OSError, ssl.SSLError):
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        client, _ = server.accept()
        event("CONNECT")
        threading.Thread(target=serve, args=(client,), daemon=True).start()


main()
