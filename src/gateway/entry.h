#pragma once

namespace gateway {

// The process entry: parses the options, then prints, runs the certificate
// dialogue or starts the gateway. Returns the exit status.
int Main(int argc, char** argv);

}  // namespace gateway
