"""Enrols a user and reads it back over TLS the way a Python client does.

Usage: user_client.py PY_PROTO_DIR PORT CA_FILE DEVICE_ID
Prints one line per step.
"""
import sys

sys.path.insert(0, sys.argv[1])

import grpc  # noqa: E402
from orvelin.service.card import card_pb2  # noqa: E402
from orvelin.service.tna import tna_pb2  # noqa: E402
from orvelin.service.user import user_pb2, user_pb2_grpc  # noqa: E402


def main():
    port, ca_file, device_id = sys.argv[2], sys.argv[3], int(sys.argv[4])
    with open(ca_file, "rb") as f:
        creds = grpc.ssl_channel_credentials(root_certificates=f.read())
    options = (("grpc.ssl_target_name_override", "localhost"),)
    with grpc.secure_channel("127.0.0.1:" + port, creds, options) as channel:
        stub = user_pb2_grpc.UserStub(channel)
        user = user_pb2.UserInfo(
            hdr=user_pb2.UserHdr(ID="py1", numOfCard=1),
            name="Py Thon",
            cards=[card_pb2.CSNCardData(type=card_pb2.CARD_TYPE_CSN, size=4, data=b"\x01\x02\x03\x04")],
            accessGroupIDs=[3, 4],
            jobCodes=[tna_pb2.JobCode(code=7, label="day")],
            PIN=b"\x09" * 32,
        )
        stub.Enroll(user_pb2.EnrollRequest(deviceID=device_id, users=[user]), timeout=30)
        print("enrolled")
        got = stub.Get(user_pb2.GetRequest(deviceID=device_id, userIDs=["py1"]), timeout=30).users[0]
        card = got.cards[0]
        print("user", got.hdr.ID, got.name, got.hdr.numOfCard, len(card.data), card.data[:4].hex(),
              list(got.accessGroupIDs), [(j.code, j.label) for j in got.jobCodes], len(got.PIN),
              got.setting.biometricAuthMode)
        cards = stub.GetCard(user_pb2.GetCardRequest(deviceID=device_id, userIDs=["py1"]), timeout=30).userCards
        print("card", [(c.userID, len(c.cards), c.cards[0].data[:4].hex()) for c in cards])


if __name__ == "__main__":
    main()
