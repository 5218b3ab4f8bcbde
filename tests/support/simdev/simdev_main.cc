// simdev: a simulated device on the command line, for trying a gateway by
// hand on this machine. It dials 127.0.0.1:PORT (or listens to be dialled),
// does the handshake and answers every command with success.
//
//   simdev --connect 51212 [--tls] [--id 1] [--type 2] [--max-packet 0] [--seconds 60]
//   simdev --listen [--tls] ...            (prints the port to dial)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/simdev/sim_device.h"

int main(int argc, char** argv) {
  simdev::Options options;
  int connect_port = 0;
  bool listen = false;
  int seconds = 60;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as this option's value. strtol with base 0 also accepts 0x hex and
    // leading-zero octal. A missing value exits with status 2.
    auto value = [&]() -> long {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return std::strtol(argv[++i], nullptr, 0);
    };
    if (arg == "--connect") {
      // connect_port stays 0 when --connect is not given; below, 0 without --listen counts as
      // having no target.
      connect_port = static_cast<int>(value());
    } else if (arg == "--listen") {
      listen = true;
    } else if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--id") {
      options.id = static_cast<uint32_t>(value());
    } else if (arg == "--type") {
      options.type = static_cast<uint32_t>(value());
    } else if (arg == "--max-packet") {
      options.max_packet_size = static_cast<uint32_t>(value());
    } else if (arg == "--seconds") {
      seconds = static_cast<int>(value());
    } else {
      std::fprintf(stderr, "usage: simdev (--connect PORT | --listen) [--tls] [--id N] [--type N] "
                           "[--max-packet N] [--seconds N]\n");
      return 2;
    }
  }
  simdev::SimDevice device(options);
  // If both --listen and --connect are given, --listen wins and the port is ignored.
  if (listen) {
    auto port = device.Listen();
    if (!port.ok()) {
      std::fprintf(stderr, "cannot listen: %s\n", std::string(port.status().message()).c_str());
      return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", *port);
  } else {
    if (connect_port == 0) {
      std::fprintf(stderr, "give --connect PORT or --listen\n");
      return 2;
    }
    if (auto s = device.Connect(static_cast<uint16_t>(connect_port)); !s.ok()) {
      std::fprintf(stderr, "cannot connect: %s\n", std::string(s.message()).c_str());
      return 1;
    }
  }
  // Flushes so that a process reading stdout through a pipe sees the port line at once.
  std::fflush(stdout);
  size_t shown = 0;
  // Polls every 100 ms, seconds × 10 times; for example, 60 seconds gives 600 polls.
  for (int t = 0; t < seconds * 10; ++t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // ReceivedPackets returns every packet recorded so far; shown indexes past those already
    // printed, so each packet is printed once.
    auto received = device.ReceivedPackets();
    for (; shown < received.size(); ++shown) {
      const auto& h = received[shown].header;
      std::printf("received %s seq=%u flag=%#x size=%u\n", proto::packet::String(h.Command).c_str(), h.SequenceNO,
                  h.Flag, h.PayloadSize);
    }
    std::fflush(stdout);
    // A zero time-out checks whether the connection has closed without waiting; the
    // AssertionResult converts to bool.
    if (device.WaitClosed(std::chrono::milliseconds(0))) {
      std::printf("connection closed\n");
      return 0;
    }
  }
  // Time is up; the device's destructor closes the connection.
  return 0;
}
