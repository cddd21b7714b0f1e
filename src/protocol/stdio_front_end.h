#ifndef VELDRIN_PROTOCOL_STDIO_ARGUMENTS_H_
#define VELDRIN_PROTOCOL_STDIO_ARGUMENTS_H_

// The command line of a front end that speaks a protocol over standard input
// and output: "--stdio", which clients that start servers by a runtime and a
// script name pass, is taken and ignored; "--help" prints `usage` on
// standard output. Returns -1 when the front end is to go on, else its exit
// status: 0 after --help, 64 after an unknown argument, which it names on
// standard error after "`name`: ".
int StdioArguments(int argc, char** argv, const char* name, const char* usage);

#endif  // VELDRIN_PROTOCOL_STDIO_ARGUMENTS_H_
