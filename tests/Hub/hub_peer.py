#!/usr/bin/python3
"""An independent peer of the hub protocol, written from the wire format alone (ssl, struct, protobuf, lz4).

  hub_peer.py client --hub PATH   starts velor_test_hub, calls its TestService over TLS 1.2 with plain and
                                  LZ4-compressed frames and sender names of every padding length, and checks
                                  every reply byte for byte; exit status 0 when all agree
  hub_peer.py server              serves the client library: makes its own CA and a certificate for the
                                  volmark name, listens on 127.0.0.1, prints "port N" and "ca PATH", and
                                  answers each request with the echo of its payload; a request whose frame
                                  or envelope differs from the format is answered with code 4 and the reason

Frame: type id (int16), total header length (uint16), body length (uint32), all big-endian; options
1 sender name, 2 actor name (type, 0, uint16 length counting the 4 bytes, text), 3 uncompressed length
(type, 1, uint32); zero padding to a multiple of 4; the body, one LZ4 block when option 3 is present.
"""
import argparse
import datetime
import os
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile

import lz4.block

MAX_BODY = 0x2800000
REQUEST_TYPE = 10
RESPONSE_TYPE = 11
PAYLOAD_EXTENSION = 150


class Mismatch(Exception):
    pass


def load_protos(source_dir, out_dir):
    """Generates the envelope's and the test payload's Python classes with protoc and imports them."""
    subprocess.run(["protoc", "-I", os.path.join(source_dir, "src"), "-I", os.path.join(source_dir, "tests", "Hub"),
                    "--python_out", out_dir, "Actors/Serializers/ServiceBase.proto", "TestPayload.proto"],
                   check=True)
    sys.path.insert(0, out_dir)
    from Actors.Serializers import ServiceBase_pb2  # noqa: E402
    import TestPayload_pb2  # noqa: E402
    return ServiceBase_pb2, TestPayload_pb2


def encode_options(sender, actor, uncompressed):
    options = b""
    if sender:
        options += struct.pack(">BBH", 1, 0, len(sender) + 4) + sender
    if actor:
        options += struct.pack(">BBH", 2, 0, len(actor) + 4) + actor
    if uncompressed:
        options += struct.pack(">BBI", 3, 1, uncompressed)
    return options + b"\0" * (-len(options) % 4)


def encode_frame(type_id, body, sender=b"", actor=b"", compress=True):
    """A frame as the format writes it: the body compressed only when LZ4 makes it strictly shorter."""
    uncompressed = 0
    if compress:
        packed = lz4.block.compress(body, store_size=False)
        if 0 < len(packed) < len(body):
            uncompressed, body = len(body), packed
    options = encode_options(sender, actor, uncompressed)
    return struct.pack(">hHI", type_id, 8 + len(options), len(body)) + options + body


def read_exact(stream, n):
    data = b""
    while len(data) < n:
        chunk = stream.recv(n - len(data))
        if not chunk:
            raise Mismatch("connection closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def decode_options(area):
    """The options of an area, strictly as this format writes them: 1, 2, 3 in order, then zero padding."""
    sender, actor, uncompressed, pos, last = b"", b"", 0, 0, 0
    while pos < len(area) and area[pos] in (1, 2, 3):
        kind = area[pos]
        if kind <= last:
            raise Mismatch("option %d after option %d" % (kind, last))
        last = kind
        if kind == 3:
            flag, uncompressed = struct.unpack(">BI", area[pos + 1:pos + 6])
            if flag != 1 or uncompressed == 0:
                raise Mismatch("uncompressed-length option with flag %d, value %d" % (flag, uncompressed))
            pos += 6
            continue
        zero, length = struct.unpack(">BH", area[pos + 1:pos + 4])
        if zero != 0 or length < 5 or pos + length > len(area):
            raise Mismatch("name option with byte 1 = %d and length %d" % (zero, length))
        text = area[pos + 4:pos + length]
        if kind == 1:
            sender = text
        else:
            actor = text
        pos += length
    if area[pos:] != b"\0" * (len(area) - pos) or len(area) - pos >= 4:
        raise Mismatch("padding %r after the options" % area[pos:])
    return sender, actor, uncompressed


def read_frame(stream):
    """Reads one frame and checks that its bytes are exactly what the format writes for its contents."""
    fixed = read_exact(stream, 8)
    type_id, header_length, body_length = struct.unpack(">hHI", fixed)
    if header_length < 8 or header_length % 4 or body_length == 0 or body_length > MAX_BODY:
        raise Mismatch("fixed header %s" % fixed.hex())
    area = read_exact(stream, header_length - 8)
    wire_body = read_exact(stream, body_length)
    sender, actor, uncompressed = decode_options(area)
    body = wire_body
    if uncompressed:
        body = lz4.block.decompress(wire_body, uncompressed_size=uncompressed)
        if len(body) != uncompressed:
            raise Mismatch("body decompressed to %d bytes, not %d" % (len(body), uncompressed))
        if len(wire_body) >= uncompressed:
            raise Mismatch("a compressed body (%d) that is not shorter than %d" % (len(wire_body), uncompressed))
    expected = struct.pack(">hHI", type_id, header_length, body_length) + encode_options(sender, actor, uncompressed)
    if fixed + area != expected:
        raise Mismatch("header %s, expected %s" % ((fixed + area).hex(), expected.hex()))
    return {"type": type_id, "sender": sender, "actor": actor, "compressed": bool(uncompressed), "body": body}


def version_fields(message):
    message.versionMajor, message.versionMinor, message.versionPatch = 3, 7, 8432


def tls_client_context(ca_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.load_verify_locations(ca_file)
    context.check_hostname = True
    return context


def run_client(args, pb, test_pb):
    work = tempfile.mkdtemp(prefix="hub_peer_")
    ca_file = os.path.join(work, "ca.pem")
    hub = subprocess.Popen([args.hub, "--volmark", args.volmark, "--ca-file", ca_file], stdout=subprocess.PIPE,
                           text=True)
    failures = []
    try:
        line = hub.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            raise Mismatch("the hub printed %r instead of its port" % line)
        port = int(line[1])
        with socket.create_connection(("127.0.0.1", port)) as raw:
            with tls_client_context(ca_file).wrap_socket(raw, server_hostname=args.volmark) as stream:
                if stream.version() != "TLSv1.2":
                    failures.append("the hub speaks %s" % stream.version())
                cases = []
                for sender in (b"P", b"Py", b"PyP", b"PyPe", b"PyPeer"):
                    cases.append((sender, b"plain text", False))
                cases.append((b"PyPeer", b"a" * 4096, True))
                cases.append((b"PyPeer", os.urandom(300), True))
                cases.append((b"PyPeer", b"b" * 70000, False))
                for request_id, (sender, payload, compress) in enumerate(cases, start=1):
                    request = pb.RequestMsg(requestId=request_id)
                    version_fields(request)
                    request.timeoutMs = 30000
                    request.Extensions[test_pb.TestRequestMsg.testRequest].payload = payload
                    actor = ("/%s/TestService" % args.volmark).encode()
                    stream.sendall(encode_frame(REQUEST_TYPE, request.SerializeToString(), sender, actor, compress))
                    try:
                        frame = read_frame(stream)
                        response = pb.ResponseMsg.FromString(frame["body"])
                        echoed = response.Extensions[test_pb.TestResponseMsg.testResponse].payload
                        problems = []
                        if frame["type"] != RESPONSE_TYPE:
                            problems.append("type %d" % frame["type"])
                        if frame["actor"] not in (b"/" + sender, sender):
                            problems.append("actor name %r" % frame["actor"])
                        if frame["sender"]:
                            problems.append("a sender name %r on a reply" % frame["sender"])
                        if response.requestId != request_id or response.error.code != pb.ResponseError.SUCCESS:
                            problems.append("id %d code %d" % (response.requestId, response.error.code))
                        if echoed != payload:
                            problems.append("payload of %d bytes echoed as %d bytes" % (len(payload), len(echoed)))
                        # The hub compresses a reply exactly when LZ4 makes its body shorter.
                        body = response.SerializeToString()
                        shorter = len(lz4.block.compress(body, store_size=False)) < len(body)
                        if frame["compressed"] != shorter:
                            problems.append("reply compressed=%s for a body LZ4 %s" %
                                            (frame["compressed"], "shortens" if shorter else "does not shorten"))
                        if problems:
                            failures.append("request %d (%r): %s" % (request_id, sender, "; ".join(problems)))
                    except Mismatch as e:
                        failures.append("request %d (%r): %s" % (request_id, sender, e))
                        break
    except Mismatch as e:
        failures.append(str(e))
    finally:
        hub.send_signal(signal.SIGTERM)
        status = hub.wait(timeout=60)
        if status != 0:
            failures.append("velor_test_hub exited with %d after SIGTERM" % status)
    for failure in failures:
        print("MISMATCH: " + failure)
    print("hub_peer client: %s" % ("agrees" if not failures else "%d mismatches" % len(failures)))
    return 1 if failures else 0


def make_certificates(work, name):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "hub peer test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName(name)]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    paths = {k: os.path.join(work, k + ".pem") for k in ("ca", "cert", "key")}
    with open(paths["ca"], "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(paths["cert"], "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(paths["key"], "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return paths


def answer(pb, test_pb, frame):
    """The reply to one request frame: the echo, or code 4 with the reason the request is not as specified."""
    problems = []
    request = pb.RequestMsg()
    try:
        request.ParseFromString(frame["body"])
    except Exception as e:  # noqa: BLE001 - any parse failure is the client's mismatch
        problems.append("envelope does not parse: %s" % e)
    if frame["type"] != REQUEST_TYPE:
        problems.append("type %d" % frame["type"])
    if not frame["sender"]:
        problems.append("no sender name")
    if not request.HasField("versionPatch") or not request.HasField("timeoutMs"):
        problems.append("fields 5 and 7 are always written")
    if request.HasField("priority") and request.priority == 0:
        problems.append("priority 0 written")
    body = request.SerializeToString()
    if body != frame["body"]:
        problems.append("envelope re-encodes differently: %s vs %s" % (body.hex(), frame["body"].hex()))
    shorter = len(lz4.block.compress(frame["body"], store_size=False)) < len(frame["body"])
    if frame["compressed"] != shorter:
        problems.append("request compressed=%s for a body LZ4 %s" %
                        (frame["compressed"], "shortens" if shorter else "does not shorten"))
    response = pb.ResponseMsg(requestId=request.requestId)
    version_fields(response)
    if problems:
        response.error.code = pb.ResponseError.INVALID_ARGUMENT
        response.error.message = "; ".join(problems)
    else:
        response.error.code = pb.ResponseError.SUCCESS
        payload = request.Extensions[test_pb.TestRequestMsg.testRequest].payload
        response.Extensions[test_pb.TestResponseMsg.testResponse].payload = payload
    return encode_frame(RESPONSE_TYPE, response.SerializeToString(), b"", b"/" + frame["sender"])


def run_server(args, pb, test_pb):
    work = tempfile.mkdtemp(prefix="hub_peer_")
    paths = make_certificates(work, args.volmark)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(paths["cert"], paths["key"])
    listener = socket.create_server(("127.0.0.1", 0))
    print("port %d" % listener.getsockname()[1])
    print("ca %s" % paths["ca"], flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        raw, _ = listener.accept()
        try:
            with context.wrap_socket(raw, server_side=True) as stream:
                while True:
                    try:
                        frame = read_frame(stream)
                    except Mismatch as e:
                        print("MISMATCH: %s" % e, flush=True)
                        break
                    stream.sendall(answer(pb, test_pb, frame))
        except (ssl.SSLError, OSError) as e:
            print("connection ended: %s" % e, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=("client", "server"))
    parser.add_argument("--hub", help="path of velor_test_hub (client mode)")
    parser.add_argument("--volmark", default="vm-test")
    parser.add_argument("--source-dir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    args = parser.parse_args()
    pb, test_pb = load_protos(args.source_dir, tempfile.mkdtemp(prefix="hub_peer_pb_"))
    if args.mode == "client":
        return run_client(args, pb, test_pb)
    return run_server(args, pb, test_pb)


if __name__ == "__main__":
    sys.exit(main())
