/*
 * Hands the process arguments to gateway::Main and returns its exit status.
 */
#include "gateway/entry.h"

int main(int argc, char** argv) { return gateway::Main(argc, argv); }
