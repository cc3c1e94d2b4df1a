// One run of the crash report mailer, from the arguments to the exit code.
#pragma once

#include <span>
#include <string>

namespace Mishapmail {

int run(std::span<const std::u16string> arguments);

}  // namespace Mishapmail
