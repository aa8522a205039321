#!/usr/bin/env python3
"""An aiosmtpd server for the transport tests: login with user/secret, STARTTLS or TLS from the
first byte, and every accepted message kept as a file.

Usage: aiosmtpd_server.py MODE CERT KEY OUTDIR, MODE "starttls" or "implicit". Prints "PORT <n>"
once it listens on 127.0.0.1. OUTDIR/events gets one line per connection, login and message,
written before the reply that follows it.
"""
import asyncio, os, ssl, sys

from aiosmtpd.smtp import SMTP, AuthResult

mode, cert, key, outdir = sys.argv[1:5]
events = os.path.join(outdir, "events")


def event(text):
    with open(events, "a") as f:
        f.write(text + "\n")
        f.flush()
        os.fsync(f.fileno())


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        with open(os.path.join(outdir, "message_%03d.eml" % self.count), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(outdir, "envelope_%03d.txt" % self.count), "w") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        event("MESSAGE")
        return "250 2.0.0 kept"


def authenticator(server, session, envelope, mechanism, auth_data):
    event("AUTH")
    ok = auth_data.login == b"user" and auth_data.password == b"secret"
    return AuthResult(success=ok, handled=False)


async def main():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    handler = Handler()

    def factory():
        event("CONNECT")
        if mode == "implicit":
            return SMTP(handler, authenticator=authenticator, auth_require_tls=False, data_size_limit=64 << 20)
        return SMTP(handler, authenticator=authenticator, tls_context=ctx, require_starttls=True,
                    auth_require_tls=True, data_size_limit=64 << 20)

    server = await asyncio.get_running_loop().create_server(
        factory, "127.0.0.1", 0, ssl=ctx if mode == "implicit" else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
