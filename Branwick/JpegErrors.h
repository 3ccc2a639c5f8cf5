#pragma once

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// setjmp of the step that called into libjpeg. No object with a destructor may live in those frames.
// Shared by the reader and the thumbnail writer.

#include <csetjmp>
#include <cstdio>

// After <cstdio>: it uses FILE without declaring it.
#include <jpeglib.h>

namespace Branwick::JpegErrors {

struct Escape {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

[[noreturn]] inline void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Escape*>(info->err)->escape, 1);
}

// The manager of escape with fatal errors jumping back and messages never printed; for info.err.
inline jpeg_error_mgr* install(Escape& escape)
{
    jpeg_error_mgr* manager = jpeg_std_error(&escape.manager);
    manager->error_exit = leave;
    manager->output_message = [](j_common_ptr) {};
    return manager;
}

} // namespace Branwick::JpegErrors
