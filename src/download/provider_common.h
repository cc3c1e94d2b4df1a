// What the two download providers (WinINet on Windows, libcurl on the host) share: the function
// names their log lines carry and the sizes that shape a download, so both behave and log alike.
#pragma once

#include <cstddef>

#include "download/file_provider.h"
#include "download/transfer_watch.h"

namespace Updater::Provider {

inline constexpr const char* get_session_name = "Updater::`anonymous-namespace'::get_session";
inline constexpr const char* to_buffer_name = "Updater::File_provider::download_file_to_buffer";
// A canonical URL must fit in this many UTF-16 units, its terminating NUL included.
inline constexpr unsigned long url_buffer_units = 1024;
inline constexpr unsigned long file_chunk_bytes = 16384;
inline constexpr std::size_t buffer_reserve_bytes = 1048576;

// What the user is told of a download that a bound ended.
Download_failure failure_of_bound(Transfer_state bound);

}  // namespace Updater::Provider
