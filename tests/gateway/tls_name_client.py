"""Calls Admin.GetInfo the way an ordinary Python client does: trusting the CA
file and checking that the server certificate names the address dialled (no
target-name override).

Usage: tls_name_client.py PY_PROTO_DIR CA_FILE TARGET...
Prints one line per target: "<target> <version>", or "<target> <status code
name>" when the call fails.
"""
import sys

sys.path.insert(0, sys.argv[1])

import grpc  # noqa: E402
from orvelin.service.admin import admin_pb2, admin_pb2_grpc  # noqa: E402


def main():
    with open(sys.argv[2], "rb") as f:
        creds = grpc.ssl_channel_credentials(root_certificates=f.read())
    for target in sys.argv[3:]:
        with grpc.secure_channel(target, creds) as channel:
            try:
                resp = admin_pb2_grpc.AdminStub(channel).GetInfo(admin_pb2.GetInfoRequest(), timeout=20)
                print(target, resp.version)
            except grpc.RpcError as e:
                print(target, e.code().name)


if __name__ == "__main__":
    main()
