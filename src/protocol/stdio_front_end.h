#ifndef VELDRIN_PROTOCOL_STDIO_FRONT_END_H_
#define VELDRIN_PROTOCOL_STDIO_FRONT_END_H_

#include <string>

// The start of a front end that speaks a protocol over standard input and
// output. Reads the command line: "--stdio", which clients that start
// servers by a runtime and a script name pass, is taken and ignored;
// "--help" prints `usage` on standard output. Then opens the standard
// descriptors that are closed, and points the machine's streams at one that
// drops what it gets: nothing of the machine's may reach standard output,
// which carries the protocol. Returns -1 when the front end is to go on,
// else its exit status: 0 after --help, 64 after an unknown argument (named
// on standard error after "`name`: "), 74 when the descriptors cannot be
// had.
int StartStdioFrontEnd(int argc, char** argv, const char* name, const char* usage);

// Sends each message framed on standard output, until a write fails: the
// messages after that are dropped.
class StdoutSender {
 public:
  void Send(const std::string& body);

 private:
  bool writable_ = true;
};

#endif  // VELDRIN_PROTOCOL_STDIO_FRONT_END_H_
