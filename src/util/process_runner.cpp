// The process runner in use: the platform's functions until a test replaces them.
#include "util/process_runner.h"

#include <utility>

namespace Util {

namespace {

Process_runner runner;

}  // namespace

const Process_runner& process_runner() { return runner; }

Process_runner set_process_runner(Process_runner replacement) { return std::exchange(runner, replacement); }

}  // namespace Util
