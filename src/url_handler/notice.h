// The completion notice: a short balloon "Successfully applied" from the notification area.
// Returns after the balloon has been shown and removed (about 1.2 seconds) on Windows; the host
// writes the text as one line to standard error and returns at once.
#pragma once

#include <string>

void show_completion_notice(std::u16string text);
