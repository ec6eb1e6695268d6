#!/usr/bin/env python3
"""An SMTP sink with STARTTLS for the connector tests (standard library only).

smtp_sink.py CERT KEY USER PASSWORD OUTDIR
Listens on 127.0.0.1 at a free port and prints it; refuses AUTH and MAIL before STARTTLS; each
message received is written to OUTDIR/<n>.eml with the envelope in OUTDIR/<n>.env.
"""
import base64
import os
import socket
import ssl
import sys

cert, key, user, password, outdir = sys.argv[1:6]
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(4)
print(srv.getsockname()[1], flush=True)
count = 0


def serve(conn):
    global count
    f = conn.makefile("rb")
    tls = False
    authed = False
    env = []

    def send(line):
        conn.sendall(line.encode() + b"\r\n")

    send("220 sink ready")
    while True:
        line = f.readline()
        if not line:
            return
        cmd = line.decode().strip()
        verb = cmd.split(" ")[0].upper()
        if verb in ("EHLO", "HELO"):
            send("250-sink" if not tls else "250-sink secured")
            send("250 STARTTLS" if not tls else "250 AUTH PLAIN LOGIN")
        elif verb == "STARTTLS" and not tls:
            send("220 go ahead")
            try:
                conn = ctx.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                return
            f = conn.makefile("rb")
            tls = True
        elif verb == "AUTH" and tls:
            parts = cmd.split(" ")
            if parts[1].upper() == "PLAIN":
                blob = parts[2] if len(parts) > 2 else None
                if blob is None:
                    send("334 ")
                    blob = f.readline().decode().strip()
                _, u, p = base64.b64decode(blob).decode().split("\0")
            else:
                send("334 VXNlcm5hbWU6")
                u = base64.b64decode(f.readline().strip()).decode()
                send("334 UGFzc3dvcmQ6")
                p = base64.b64decode(f.readline().strip()).decode()
            authed = (u, p) == (user, password)
            send("235 ok" if authed else "535 bad credentials")
        elif verb in ("MAIL", "RCPT") and tls and authed:
            env.append(cmd)
            send("250 ok")
        elif verb == "DATA" and tls and authed:
            send("354 go")
            data = b""
            while True:
                chunk = f.readline()
                if not chunk or chunk == b".\r\n":
                    break
                data += chunk[1:] if chunk.startswith(b"..") else chunk
            count += 1
            with open(os.path.join(outdir, "%d.eml" % count), "wb") as out:
                out.write(data)
            with open(os.path.join(outdir, "%d.env" % count), "w") as out:
                out.write("\n".join(env) + "\n")
            env = []
            send("250 queued")
        elif verb == "QUIT":
            send("221 bye")
            return
        else:
            send("530 not now")


while True:
    c, _ = srv.accept()
    try:
        serve(c)
    except Exception:  # a client that goes away mid-way
        pass
    finally:
        c.close()
