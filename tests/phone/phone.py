#!/usr/bin/python3
"""A phone for tests: pairs from the QR payload, pins the certificate, proves the key,
pulls and opens every item, fetches frames, takes pushes and unpairs.

It shares nothing with the companion but the wire protocol. Use it as a library (`Phone`)
or as a program:

    phone.py sync PAYLOAD [--host H]      print every item as one JSON line
                [--summary]               or only the count of items and pages
    phone.py probe-tls HOST PORT VERSION  try a TLS handshake at exactly one version
    phone.py serve                        take commands as JSON lines on standard input

`serve` answers each command with one JSON line; "error" is set when the command failed.
Commands ("do"): "connect" (payload, host, key), "hello", "sync" (token, open), "request"
(message), "frame" (name), "push" (timeout), "unpair" (id), "send" (text), "closed"
(timeout), "stall" (message, count), "probe" (host, port, version), "quit".
"""

import argparse
import asyncio
import base64
import hashlib
import json
import os
import ssl
import sys
import warnings
import zlib

import websockets
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PUSH_OPS = ("changed", "note")
COMPRESSED_KINDS = ("event", "session", "git")


class PhoneError(Exception):
    pass


class Closed(PhoneError):
    """The companion closed the connection."""


def seal(key, plaintext, nonce=None):
    nonce = nonce or os.urandom(12)
    return nonce + AESGCM(key).encrypt(nonce, plaintext, None)


def open_box(key, box):
    if len(box) < 28:
        raise PhoneError("box shorter than 28 bytes")
    return AESGCM(key).decrypt(box[:12], box[12:], None)


def inflate(data):
    inflater = zlib.decompressobj(-15)
    out = inflater.decompress(data) + inflater.flush()
    if not inflater.eof:
        raise PhoneError("truncated DEFLATE stream")
    return out


def b64decode(text):
    return base64.b64decode(text, validate=True)


def open_item(key, name, sealed):
    """An item's content: JSON for "event|", "session|" and "git|" items (inflated first),
    the raw bytes otherwise."""
    plain = open_box(key, sealed)
    if name.split("|", 1)[0] in COMPRESSED_KINDS and "|" in name:
        return json.loads(inflate(plain))
    return plain


def fingerprint(der):
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def tls_context(version=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # trust comes from the pinned fingerprint
    if version:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            # Old versions need the lowest security level on the client side, so that a
            # refusal can only come from the server.
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
            context.minimum_version = version
            context.maximum_version = version
    return context


TLS_VERSIONS = {
    "1.1": ssl.TLSVersion.TLSv1_1,
    "1.2": ssl.TLSVersion.TLSv1_2,
    "1.3": ssl.TLSVersion.TLSv1_3,
}


class Phone:
    def __init__(self, payload, host=None, key=None):
        self.payload = json.loads(payload) if isinstance(payload, str) else payload
        self.host = host
        self.key = b64decode(key or self.payload["k"])
        self.ws = None
        self.nonce = None
        self.pushes = []
        self.inbox = asyncio.Queue()
        self.reader = None
        self.next_id = 1

    async def connect(self, timeout=10):
        hosts = [self.host] if self.host else self.payload["h"]
        failure = None
        for host in hosts:
            try:
                await self._connect(host, timeout)
                return
            except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException) as e:
                failure = e
        raise PhoneError(f"could not reach the companion: {failure}")

    async def _connect(self, host, timeout):
        uri = f"wss://{host if ':' not in host else '[' + host + ']'}:{self.payload['p']}/"
        self.ws = await asyncio.wait_for(
            websockets.connect(uri, ssl=tls_context(), max_size=None, compression=None), timeout)
        der = self.ws.transport.get_extra_info("ssl_object").getpeercert(binary_form=True)
        if fingerprint(der) != self.payload["c"]:
            await self.ws.close()
            raise PhoneError("certificate fingerprint does not match the pairing")
        self.reader = asyncio.ensure_future(self._read())
        challenge = await self.receive(timeout)
        if challenge.get("op") != "challenge":
            raise PhoneError(f"expected a challenge, got {challenge}")
        self.nonce = b64decode(challenge["n"])

    async def _read(self):
        try:
            async for text in self.ws:
                await self.inbox.put(json.loads(text))
        except websockets.exceptions.ConnectionClosed:
            pass
        await self.inbox.put(None)

    async def receive(self, timeout=10):
        """The next message other than a push; pushes are kept in `pushes`."""
        while True:
            message = await asyncio.wait_for(self.inbox.get(), timeout)
            if message is None:
                await self.inbox.put(None)  # stays closed for later calls
                raise Closed("connection closed")
            if message.get("op") in PUSH_OPS:
                self.pushes.append(message)
                continue
            return message

    async def hello(self, timeout=10):
        await self.send({"op": "hello", "b": base64.b64encode(seal(self.key, self.nonce)).decode()})
        reply = await self.receive(timeout)
        if reply != {"op": "ok"}:
            raise PhoneError(f"hello answered with {reply}")

    async def send(self, message):
        await self.ws.send(message if isinstance(message, str) else json.dumps(message))

    async def request(self, message, timeout=30):
        if "id" not in message:
            message = dict(message, id=self.next_id)
            self.next_id += 1
        await self.send(message)
        reply = await self.receive(timeout)
        if reply.get("id") != message["id"]:
            raise PhoneError(f"reply {reply} does not answer {message}")
        return reply

    async def sync(self, token=None, open_items=True):
        """Pages "changes" until "more" is false; returns the items, the last token, whether
        any page said "reset" and the number of pages."""
        items, pages, reset = [], 0, False
        while True:
            request = {"op": "changes"}
            if token is not None:
                request["token"] = token
            reply = await self.request(request)
            pages += 1
            reset = reset or reply["reset"]
            if not isinstance(reply["token"], str) or not reply["token"].lstrip("-").isdigit():
                raise PhoneError(f"token is not a decimal text: {reply['token']!r}")
            for item in reply["items"]:
                sealed = b64decode(item["b"])
                if open_items:
                    content = open_item(self.key, item["name"], sealed)
                    if isinstance(content, bytes):
                        content = {"bytes": base64.b64encode(content).decode()}
                    items.append({"name": item["name"], "value": content})
                else:
                    items.append({"name": item["name"], "size": len(sealed)})
            token = reply["token"]
            if not reply["more"]:
                return {"items": items, "token": token, "reset": reset, "pages": pages}

    async def frame(self, name):
        reply = await self.request({"op": "frame", "name": name})
        if reply["b"] is None:
            return None
        return open_box(self.key, b64decode(reply["b"]))

    async def push(self, timeout=10):
        """The next "changed" or "note" push; a note's sealed body comes back opened."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + timeout
        while not self.pushes:
            message = await asyncio.wait_for(self.inbox.get(), max(0.0, deadline - loop.time()))
            if message is None:
                await self.inbox.put(None)
                raise Closed("connection closed")
            if message.get("op") in PUSH_OPS:
                self.pushes.append(message)
            else:
                raise PhoneError(f"unexpected message {message}")
        message = self.pushes.pop(0)
        if message["op"] == "note":
            message = dict(message, note=json.loads(open_box(self.key, b64decode(message["n"]))))
        return message

    async def closed(self, timeout=10):
        """Waits until the companion closes the connection; returns the messages it sent
        before that (none is the expected answer to a refused message)."""
        messages = []
        while True:
            message = await asyncio.wait_for(self.inbox.get(), timeout)
            if message is None:
                await self.inbox.put(None)
                return messages
            messages.append(message)

    async def stall(self, message, count):
        """Stops reading, as a stuck phone does, then sends `message` `count` times; returns
        how many went out before the companion closed the connection."""
        self.reader.cancel()
        self.ws.transport.pause_reading()
        for sent in range(count):
            try:
                await asyncio.wait_for(self.send(message), 10)
            except (websockets.exceptions.ConnectionClosed, asyncio.TimeoutError):
                return sent
        return count

    async def close(self):
        if self.ws:
            await self.ws.close()


async def probe_tls(host, port, version, timeout=10):
    """Tries a TLS handshake at exactly one protocol version."""
    try:
        _, writer = await asyncio.wait_for(
            asyncio.open_connection(host, port, ssl=tls_context(TLS_VERSIONS[version])), timeout)
        negotiated = writer.get_extra_info("ssl_object").version()
        writer.close()
        return {"connected": True, "version": negotiated}
    except (ssl.SSLError, OSError, asyncio.TimeoutError) as e:
        text = str(e)
        return {"connected": False, "server_refused": "ALERT" in text.upper(), "reason": text}


class Server:
    """The command loop of `serve`."""

    def __init__(self):
        self.phone = None

    async def run(self):
        loop = asyncio.get_running_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line:
                break
            command = json.loads(line)
            if command.get("do") == "quit":
                break
            try:
                answer = await self.answer(command)
            except Closed:
                answer = {"error": "closed", "closed": True}
            except (PhoneError, asyncio.TimeoutError, KeyError, ValueError) as e:
                answer = {"error": f"{type(e).__name__}: {e}"}
            print(json.dumps(answer), flush=True)
        if self.phone:
            await self.phone.close()

    async def answer(self, command):
        do = command["do"]
        if do == "probe":
            return await probe_tls(command["host"], command["port"], command["version"])
        if do == "connect":
            if self.phone:
                await self.phone.close()
            self.phone = Phone(command["payload"], command.get("host"), command.get("key"))
            await self.phone.connect()
            return {"ok": True}
        phone = self.phone
        if do == "hello":
            await phone.hello()
            return {"ok": True}
        if do == "sync":
            return await phone.sync(command.get("token"), command.get("open", True))
        if do == "request":
            return {"reply": await phone.request(command["message"])}
        if do == "frame":
            content = await phone.frame(command["name"])
            return {"bytes": None if content is None else base64.b64encode(content).decode()}
        if do == "push":
            return {"push": await phone.push(command.get("timeout", 10))}
        if do == "unpair":
            return {"reply": await phone.request({"op": "unpair", "id": command.get("id", 0)})}
        if do == "send":
            await phone.send(command["text"])
            return {"ok": True}
        if do == "closed":
            return {"closed": True, "messages": await phone.closed(command.get("timeout", 10))}
        if do == "stall":
            return {"sent": await phone.stall(command["message"], command["count"])}
        raise PhoneError(f"unknown command {do}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    sync = commands.add_parser("sync")
    sync.add_argument("payload", help="the pairing QR payload (JSON text) or @file")
    sync.add_argument("--host")
    sync.add_argument("--summary", action="store_true", help="count the items without opening them")
    probe = commands.add_parser("probe-tls")
    probe.add_argument("host")
    probe.add_argument("port", type=int)
    probe.add_argument("version", choices=sorted(TLS_VERSIONS))
    commands.add_parser("serve")
    args = parser.parse_args()

    if args.command == "serve":
        asyncio.run(Server().run())
    elif args.command == "probe-tls":
        print(json.dumps(asyncio.run(probe_tls(args.host, args.port, args.version))))
    else:
        payload = open(args.payload[1:]).read() if args.payload.startswith("@") else args.payload

        async def pull():
            phone = Phone(payload, args.host)
            await phone.connect()
            await phone.hello()
            result = await phone.sync(open_items=not args.summary)
            await phone.close()
            return result

        result = asyncio.run(pull())
        if args.summary:
            print(json.dumps({"items": len(result["items"]), "pages": result["pages"], "token": result["token"]}))
        else:
            for item in result["items"]:
                print(json.dumps(item))


if __name__ == "__main__":
    main()
