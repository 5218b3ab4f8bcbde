"""Subscribes to the Server service the way a Python client of the gateway does.

Usage: server_client.py PY_PROTO_DIR PORT CA_FILE
Reads one device request from the stream and prints its type, device ID,
sequence number, whether it is a card, and the user ID (UTF-8).
"""
import sys

sys.path.insert(0, sys.argv[1])

import grpc  # noqa: E402
from orvelin.service.server import server_pb2, server_pb2_grpc  # noqa: E402


def main():
    port, ca_file = sys.argv[2], sys.argv[3]
    with open(ca_file, "rb") as f:
        creds = grpc.ssl_channel_credentials(root_certificates=f.read())
    options = (("grpc.ssl_target_name_override", "localhost"),)
    with grpc.secure_channel("127.0.0.1:" + port, creds, options) as channel:
        stub = server_pb2_grpc.ServerStub(channel)
        stream = stub.Subscribe(server_pb2.SubscribeRequest(queueSize=4), timeout=60)
        req = next(stream)
        sys.stdout.buffer.write(("%s %d %d %s %s\n" % (
            server_pb2.RequestType.Name(req.reqType), req.deviceID, req.seqNO,
            req.verifyReq.isCard, req.verifyReq.userID)).encode("utf-8"))
        stream.cancel()


if __name__ == "__main__":
    main()
