#pragma once
// A write past the process's file-size limit (RLIMIT_FSIZE: ulimit -f, limits.conf fsize) raises SIGXFSZ, whose
// default action ends the process. Once this is called, such a write only fails (EFBIG) and the program goes on,
// as after any other failed write. Programs it starts get the default action back.

namespace platform {

void failWritesPastFileSizeLimit();

}  // namespace platform
