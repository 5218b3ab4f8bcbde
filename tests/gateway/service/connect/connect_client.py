"""Drives the Connect service the way a Python client of the gateway does.

Usage: connect_client.py PY_PROTO_DIR PORT CA_FILE DEVICE_PORT USE_SSL
Sets and reads the accept filter, dials the device listening on
127.0.0.1:DEVICE_PORT, lists the devices and asks for a status stream with a
negative queue size; prints one line per step.
"""
import sys

sys.path.insert(0, sys.argv[1])

import grpc  # noqa: E402
from orvelin.service.connect import connect_pb2, connect_pb2_grpc  # noqa: E402


def main():
    port, ca_file, device_port, use_ssl = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] == "1"
    with open(ca_file, "rb") as f:
        creds = grpc.ssl_channel_credentials(root_certificates=f.read())
    options = (("grpc.ssl_target_name_override", "localhost"),)
    with grpc.secure_channel("127.0.0.1:" + port, creds, options) as channel:
        stub = connect_pb2_grpc.ConnectStub(channel)
        stub.SetAcceptFilter(connect_pb2.SetAcceptFilterRequest(filter=connect_pb2.AcceptFilter(
            allowAll=False, deviceIDs=[5, 6], IPAddrs=["10.0.0.1"], subnetMasks=["255.0.0.0"])), timeout=30)
        f = stub.GetAcceptFilter(connect_pb2.GetAcceptFilterRequest(), timeout=30).filter
        print("filter", f.allowAll, list(f.deviceIDs), list(f.IPAddrs), list(f.subnetMasks))

        info = connect_pb2.ConnectInfo(IPAddr="127.0.0.1", port=device_port, useSSL=use_ssl)
        resp = stub.Connect(connect_pb2.ConnectRequest(connectInfo=info), timeout=30)
        print("connected", resp.deviceID)

        for d in stub.GetDeviceList(connect_pb2.GetDeviceListRequest(), timeout=30).deviceInfos:
            print("device", d.deviceID, connect_pb2.Status.Name(d.status),
                  connect_pb2.ConnectionMode.Name(d.connectionMode), d.port == device_port, d.useSSL)

        try:
            for _ in stub.SubscribeStatus(connect_pb2.SubscribeStatusRequest(queueSize=-1), timeout=30):
                pass
            print("stream ended")
        except grpc.RpcError as e:
            print("stream", e.code().name)


if __name__ == "__main__":
    main()
