#ifndef SPANWRIGHT_TESTS_RUN_PROGRAM_H
#define SPANWRIGHT_TESTS_RUN_PROGRAM_H

// Runs the built program as a user would: answers on its standard input, the
// dialogue read back from its standard output and standard error.

#include <sys/resource.h>
#include <sys/types.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What the program's standard input is.
enum class Input {
  Piped,      // a pipe that carries the answers, then ends
  Silent,     // a pipe that stays open and carries nothing
  Closed,     // no descriptor at all
  Directory,  // a descriptor that read(2) refuses
  File,       // a file that holds the answers, its offset shared with the test
};

// Where the program's standard output goes.
enum class Output {
  Captured,
  Closed,
  Full,            // /dev/full
  HungUpTerminal,  // a terminal whose other side has gone
};

// What the program is started with beyond its standard streams.
struct Invocation {
  std::vector<std::string> args;
  std::vector<std::string> settings;           // "NAME=value", added to the environment
  std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource, value) before exec
  std::vector<int> ignoredSignals;             // ignored from the start, as exec keeps them
};

struct Outcome {
  std::string out;
  std::string err;
  int exitStatus = -1;  // 128 + the signal's number when a signal ended it
  std::string unread;   // what the program left of an Input::File for the next reader
};

// The exit status of a run whose RLIMIT_AS the system does not enforce; the
// program was not started.
constexpr int addressSpaceNotLimited = 125;

// The program under test is $SPANWRIGHT_PROGRAM when set, else the one built
// beside the tests. When $SPANWRIGHT_LINE_END is "crlf", as for a program
// built for Windows, every line it writes must end in \r\n; the outcome then
// holds \n alone, as on POSIX.

// Runs the program to its end. A run that has not ended after a few seconds
// is killed and counted as a failure of the test.
Outcome runWith(const std::string& answers, Output output = Output::Captured,
                Input input = Input::Piped, const Invocation& invocation = {});

// Where the answers of a run on a terminal come from.
enum class Answers {
  Typed,  // typed at the terminal, each string once the next question shows
  Piped,  // all down a pipe, while the terminal shows the dialogue
};

// Runs the program with standard output and standard error on a terminal
// that echoes what is typed, as a user's does. The outcome's out is the
// screen, with the terminal's \r\n as \n.
Outcome runOnTerminal(const std::vector<std::string>& answers, Answers from);

// The program's standard input and output, and the test's ends of them.
struct Connection {
  int programIn = -1;
  int programOut = -1;
  int testReads = -1;
  int testWrites = -1;
};

enum class Console { Pipe, Terminal };

const char* nameOf(Console console);

// Names the console in test output.
void PrintTo(Console console, std::ostream* out);

// A pipe each way, or a pseudo-terminal that does not echo. All ends are
// negative when it cannot be made.
Connection connect(Console console);

// Starts the program on the given standard input and output, with standard
// error thrown away, and closes the program's ends in the test.
pid_t startOn(const Connection& connection);

// Reads from source into seen until seen holds needle at or after from, the
// output ends, or the program stays quiet as long as a whole run may take.
// Returns where needle ends, or npos.
std::size_t readUntil(int source, std::string& seen, std::size_t from, const std::string& needle);

// Reads from source into seen until the output ends.
void readToEnd(int source, std::string& seen);

// Waits for the program to end, killing it once the time allowed is up.
int waitForExit(pid_t pid);

#endif  // SPANWRIGHT_TESTS_RUN_PROGRAM_H
