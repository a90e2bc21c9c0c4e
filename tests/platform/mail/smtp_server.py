#!/usr/bin/python3
"""SMTP server of the mail tests, on 127.0.0.1 and an ephemeral port.

Modes: plain (no TLS, no AUTH), starttls (STARTTLS required before AUTH),
implicit (TLS from the first byte), nostarttls (AUTH offered, STARTTLS not).
Prints "PORT <n>" once listening; stops when its standard input closes.
Writes session.log (one event per line) and msg-<n>.eml (each message as
received) into --out.
"""
import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", required=True, choices=["plain", "starttls", "implicit", "nostarttls"])
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--only-login", action="store_true", help="offer AUTH LOGIN only")
    a = ap.parse_args()

    log_path = os.path.join(a.out, "session.log")
    counter = {"n": 0}

    def log(line):
        with open(log_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    ctx = None
    if a.cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)

    def tls_of(server, session):
        return bool(session.ssl) or server.transport.get_extra_info("ssl_object") is not None

    class Handler:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            session.host_name = hostname
            log("EHLO tls=%s" % ("S" if tls_of(server, session) else "N"))
            return responses

        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            envelope.mail_from = address
            log("MAIL " + address)
            return "250 OK"

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            envelope.rcpt_tos.append(address)
            log("RCPT " + address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            counter["n"] += 1
            with open(os.path.join(a.out, "msg-%d.eml" % counter["n"]), "wb") as f:
                f.write(envelope.original_content or envelope.content)
            log("DATA %d" % counter["n"])
            return "250 Message accepted for delivery"

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode() if isinstance(auth_data.login, bytes) else str(auth_data.login)
        pw = auth_data.password.decode() if isinstance(auth_data.password, bytes) else str(auth_data.password)
        ok = login == a.user and pw == a.password
        log("AUTH %s %s %s tls=%s" % (mechanism, login, "ok" if ok else "fail", "S" if tls_of(server, session) else "N"))
        return AuthResult(success=ok)

    class LoggingSMTP(SMTP):
        def connection_made(self, transport):
            # STARTTLS hands the same session its TLS transport: one connection.
            if not getattr(self, "_logged", False):
                self._logged = True
                log("CONNECT")
            super().connection_made(transport)

    kw = dict(hostname="prueba.local", decode_data=False)
    if a.only_login:
        kw.update(auth_exclude_mechanism=["PLAIN"])
    if a.mode == "plain":
        kw.update(auth_required=False, auth_require_tls=False)
    elif a.mode == "starttls":
        kw.update(tls_context=ctx, require_starttls=True, authenticator=authenticator, auth_required=True)
    elif a.mode == "implicit":
        kw.update(authenticator=authenticator, auth_required=True, auth_require_tls=False)
    else:  # nostarttls: AUTH offered without TLS
        kw.update(authenticator=authenticator, auth_required=True, auth_require_tls=False)

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(lambda: LoggingSMTP(Handler(), **kw), "127.0.0.1", 0,
                                          ssl=ctx if a.mode == "implicit" else None)
        port = server.sockets[0].getsockname()[1]
        print("PORT %d" % port, flush=True)
        await loop.run_in_executor(None, sys.stdin.read)
        server.close()

    open(log_path, "w").close()
    asyncio.run(serve())


if __name__ == "__main__":
    main()
