"""Calls Admin.GetInfo over TLS the way a Python client of the gateway does.

Usage: admin_client.py PY_PROTO_DIR PORT CA_FILE
Prints "<version>|<buildDate>".
"""
import sys

sys.path.insert(0, sys.argv[1])

import grpc  # noqa: E402
from orvelin.service.admin import admin_pb2, admin_pb2_grpc  # noqa: E402


def main():
    port, ca_file = sys.argv[2], sys.argv[3]
    with open(ca_file, "rb") as f:
        creds = grpc.ssl_channel_credentials(root_certificates=f.read())
    options = (("grpc.ssl_target_name_override", "localhost"),)
    with grpc.secure_channel("127.0.0.1:" + port, creds, options) as channel:
        resp = admin_pb2_grpc.AdminStub(channel).GetInfo(admin_pb2.GetInfoRequest(), timeout=30)
    print(resp.version + "|" + resp.buildDate)


if __name__ == "__main__":
    main()
